// The real-program harness for interface roads: a private Xvfb, session bus
// and openbox, WebKitWebDriver starting the built program with
// --automation, and the W3C calls that script its web view. Every child is
// ended by its process id; every wait has a time limit. Beside the program
// it drives other X11 applications through the X11 peer: a clipboard owner,
// a window that receives pastes, a dock that reserves a strip of the screen,
// keys pressed and typed and the pointer moved, clicked and held through
// XTest, and a watch on a window's drawing; the windows' places come from
// xwininfo and xprop.
// Shared by the program's interface tests and the benchmarks of the real
// program (plain JavaScript, so Node runs it without a build step).
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, mkdirSync, readdirSync, readFileSync, rmSync, chmodSync, existsSync, readlinkSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";

const PATIENCE_MS = 60_000;
// How long a page may take to run a script before it counts as frozen.
const ANSWER_LIMIT_MS = 10_000;
export const ENTRY_URL = "tessaron://localhost/index.html";

/** Whether the history page is drawn (the entry document's own path is the history's). */
export const HISTORY_SHOWN =
  "Array.from(document.querySelectorAll('h1')).some(function (h) { return h.textContent === 'Clipboard history'; })";

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function onPath(tool) {
  try {
    execFileSync("sh", ["-c", `command -v ${tool}`], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
}

/** Why the harness cannot run here, or null. */
export function missingTools(program = process.env.TESSARON_PROGRAM, extra = []) {
  if (!program || !existsSync(program)) return `the program is not built (TESSARON_PROGRAM=${program ?? ""})`;
  for (const tool of ["Xvfb", "WebKitWebDriver", "dbus-daemon", "openbox", "xprop", ...extra])
    if (!onPath(tool)) return `${tool} is not installed`;
  return null;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Starts a child whose fd 3 reports one line (a display number, a bus address).
function spawnReporting(command, args, env) {
  const child = spawn(command, args, { env, stdio: ["ignore", "ignore", "ignore", "pipe"] });
  const line = new Promise((resolve, reject) => {
    let text = "";
    const timer = setTimeout(() => reject(new Error(`${command} did not report in time`)), PATIENCE_MS);
    child.stdio[3].on("data", (chunk) => {
      text += chunk;
      const end = text.indexOf("\n");
      if (end >= 0) {
        clearTimeout(timer);
        resolve(text.slice(0, end));
      }
    });
    child.once("exit", () => reject(new Error(`${command} ended early`)));
  });
  return { child, line };
}

async function endChild(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const ended = new Promise((resolve) => child.once("exit", resolve));
  child.kill("SIGTERM");
  const late = setTimeout(() => child.kill("SIGKILL"), 2000);
  await ended;
  clearTimeout(late);
}

/** Polls `condition` every 50 ms until it answers something truthy, which it returns; throws after `limit` ms. */
export async function waitFor(condition, what, limit = PATIENCE_MS) {
  const deadline = Date.now() + limit;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

/** A field of a /proc status or smaps file given in kB ("VmRSS:  1234 kB"), in bytes; 0 when absent. */
function procBytes(text, field) {
  return Number(new RegExp(`^${field}:\\s+(\\d+) kB`, "m").exec(text)?.[1] ?? 0) * 1024;
}

export class ProgramHarness {
  constructor(program = process.env.TESSARON_PROGRAM, peer = process.env.TESSARON_X11_PEER) {
    this.program = program ? resolve(program) : program;
    this.peer = peer ? resolve(peer) : peer;
    this.children = [];
    this.peers = [];
    this.session = null;
    // The program's process id as last read from one of its windows (programPid).
    this.lastProgramPid = null;
  }

  /**
   * Starts the desktop and the driver (no program yet). `env` is added to the
   * environment the driver starts the program with; `keyring` starts
   * gnome-keyring-daemon on the session bus with an unlocked login keyring.
   */
  async startDesktop({ env = {}, keyring = false } = {}) {
    this.home = mkdtempSync(join(tmpdir(), "tessaron-program-"));
    mkdirSync(join(this.home, "run"));
    chmodSync(join(this.home, "run"), 0o700);
    const xvfb = spawnReporting("Xvfb", ["-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"], process.env);
    this.children.push(xvfb.child);
    this.display = `:${await xvfb.line}`;
    const bus = spawnReporting("dbus-daemon", ["--session", "--nofork", "--print-address=3"], process.env);
    this.children.push(bus.child);
    const address = await bus.line;
    this.env = {
      ...process.env,
      DISPLAY: this.display,
      DBUS_SESSION_BUS_ADDRESS: address,
      HOME: this.home,
      XDG_DATA_HOME: join(this.home, "data"),
      XDG_CACHE_HOME: join(this.home, "cache"),
      XDG_STATE_HOME: join(this.home, "state"),
      XDG_CONFIG_HOME: join(this.home, "config"),
      XDG_RUNTIME_DIR: join(this.home, "run"),
      NO_AT_BRIDGE: "1",
      GDK_BACKEND: "x11",
      WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS: "1",
    };
    Object.assign(this.env, env);
    if (keyring) await this.startKeyring();
    await this.startWindowManager();
    this.port = await freePort();
    this.children.push(spawn("WebKitWebDriver", [`--port=${this.port}`], { env: this.env, stdio: "ignore" }));
    await waitFor(() => this.http("GET", "/status").then(() => true, () => false), "WebKitWebDriver");
  }

  /** The keyring daemon on the session bus, its login keyring created and unlocked from standard input. */
  async startKeyring() {
    const daemon = spawn("gnome-keyring-daemon", ["--foreground", "--unlock", "--components=secrets"], {
      env: this.env,
      stdio: ["pipe", "ignore", "ignore"],
    });
    daemon.stdin.end("program test password");
    this.children.push(daemon);
    await waitFor(
      () => {
        try {
          return execFileSync(
            "dbus-send",
            ["--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"],
            { env: this.env, encoding: "utf8", stdio: ["ignore", "pipe", "ignore"], timeout: 5000 },
          ).includes("boolean true");
        } catch {
          return false;
        }
      },
      "the keyring daemon",
      10_000,
    );
  }

  /** What `secret-tool lookup` finds for the attributes, or null when it finds nothing. */
  secretLookup(attributes) {
    try {
      return execFileSync("secret-tool", ["lookup", ...Object.entries(attributes).flat()], {
        env: this.env,
        encoding: "utf8",
        stdio: ["ignore", "pipe", "ignore"],
        timeout: 10_000,
      });
    } catch {
      return null;
    }
  }

  /** The application-data folder of the program. */
  get dataDir() {
    return join(this.home, "data", "app.tessaron.desktop");
  }

  /**
   * Starts openbox and waits until it manages the screen. One that ends
   * before that (seen now and then on a busy machine) is started again, twice
   * at most; what it wrote on its error output goes into the failure.
   */
  async startWindowManager() {
    const managing = () => this.xprop(["-root", "_NET_SUPPORTING_WM_CHECK"]).includes("window id");
    let said = "";
    for (let attempt = 1; ; attempt++) {
      const child = spawn("openbox", [], { env: this.env, stdio: ["ignore", "ignore", "pipe"] });
      this.children.push(child);
      let ended = false;
      child.once("exit", () => (ended = true));
      child.stderr.on("data", (chunk) => (said = (said + chunk).slice(-2000)));
      try {
        await waitFor(() => ended || managing(), "openbox");
      } catch (error) {
        throw new Error(`${error.message}; it said: ${said.trim() || "nothing"}`);
      }
      if (managing()) return;
      if (attempt === 3) throw new Error(`openbox ended before it managed the screen, three times; it said: ${said.trim() || "nothing"}`);
    }
  }

  xprop(args) {
    try {
      return execFileSync("xprop", args, { env: { ...process.env, DISPLAY: this.display }, encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] });
    } catch {
      return "";
    }
  }

  async http(method, path, body) {
    const response = await fetch(`http://127.0.0.1:${this.port}${path}`, {
      method,
      headers: body ? { "content-type": "application/json" } : {},
      body: body ? JSON.stringify(body) : undefined,
      signal: AbortSignal.timeout(PATIENCE_MS),
    });
    return (await response.json()).value;
  }

  /**
   * Asks the driver for a session, which starts the program and shows its
   * panel; `navigate` then opens the interface afresh in it.
   */
  async startProgram({ navigate = true } = {}) {
    const value = await this.http("POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: this.program, args: ["--automation"] } } },
    });
    if (!value?.sessionId) throw new Error(`no session: ${JSON.stringify(value)}`);
    this.session = value.sessionId;
    if (navigate) await this.command("POST", "/url", { url: ENTRY_URL });
  }

  async stopProgram() {
    if (!this.session) return;
    const pid = this.programPid();
    await this.http("DELETE", `/session/${this.session}`).catch(() => undefined);
    this.session = null;
    if (pid) await waitFor(() => !existsSync(`/proc/${pid}`), "the program's end", 10_000).catch(() => process.kill(pid, "SIGKILL"));
  }

  /**
   * Starts the desktop and the program with a profile past sign-in and
   * set-up (the local entry and the stored shortcut Ctrl+Shift+K), and
   * waits for the history.
   */
  async startOnHistory(options = {}) {
    await this.startDesktop(options);
    await this.startProgram();
    await this.waitInPage("window.tessaronInterface !== undefined", "the interface");
    await this.execute(
      "localStorage.setItem('tessaron.entry', JSON.stringify('local')); localStorage.setItem('shortcut', JSON.stringify('CONTROL+SHIFT+K')); return null;",
    );
    await this.command("POST", "/url", { url: ENTRY_URL });
    await this.waitInPage(HISTORY_SHOWN, "the history");
  }

  command(method, path, body = {}) {
    return this.http(method, `/session/${this.session}${path}`, method === "GET" ? undefined : body);
  }

  /** Runs a script in the page and answers its value. */
  execute(script) {
    return this.command("POST", "/execute/sync", { script, args: [] });
  }

  /** Awaits an expression of the page: {ok: value} or {err: rejection}. */
  evaluate(expression) {
    const script =
      "var done = arguments[arguments.length - 1]; Promise.resolve().then(function () { return " +
      expression +
      "; }).then(function (v) { done({ ok: v === undefined ? null : v }); }, function (e) { done({ err: e instanceof Error ? e.message : e }); });";
    return this.command("POST", "/execute/async", { script, args: [] });
  }

  /**
   * Clicks, through the driver, the shown button whose label (the texts it
   * is labelled by, its aria-label, else its text) is `name`, scrolled into
   * view first.
   */
  async clickButton(name) {
    const marked = await this.execute(
      `document.querySelectorAll('[data-test-target]').forEach(function (e) { e.removeAttribute('data-test-target'); });
       var label = function (b) { var by = b.getAttribute('aria-labelledby'); return by ? by.split(' ').map(function (id) { return document.getElementById(id).textContent; }).join(' ') : b.getAttribute('aria-label') || b.textContent.trim(); };
       var e = Array.from(document.querySelectorAll('button')).find(function (b) { return label(b) === ${JSON.stringify(name)} && b.getClientRects().length > 0; });
       if (!e) return false; e.scrollIntoView({ block: 'center' }); e.setAttribute('data-test-target', ''); return true;`,
    );
    if (!marked) throw new Error(`no button ${name} to click`);
    const found = await this.command("POST", "/element", { using: "css selector", value: "[data-test-target]" });
    const answer = await this.command("POST", `/element/${found["element-6066-11e4-a52e-4f735466cecf"]}/click`, {});
    if (answer?.error) throw new Error(`the click on ${name} failed: ${answer.error}`);
  }

  async waitInPage(expression, what) {
    return waitFor(async () => (await this.execute(`return ${expression};`)) === true, what);
  }

  /**
   * Milliseconds until the page runs a script, or a rejection once `limit`
   * has passed: a page that does not answer within it is frozen.
   */
  async answerTime(limit = ANSWER_LIMIT_MS) {
    const started = Date.now();
    let timer;
    const gaveUp = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`the page did not answer a script within ${limit} ms`)), limit);
    });
    try {
      await Promise.race([this.execute("return 1;"), gaveUp]);
      return Date.now() - started;
    } finally {
      clearTimeout(timer);
    }
  }

  /** Asks the page for answers until `done` holds, each within the limit of `answerTime`, and answers the slowest. */
  async answeringUntil(done, what) {
    const times = [];
    const deadline = Date.now() + PATIENCE_MS;
    for (;;) {
      times.push(await this.answerTime());
      if (await done()) return Math.max(...times);
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
      await sleep(200);
    }
  }

  /**
   * Scrolls the element (a CSS selector) to the middle of its list once the
   * page's fonts are in (the swap moves what is below it), waits until its
   * box holds still between two reads (a bar that comes in pushes the rows
   * down) and answers the middle of that box in the page.
   */
  async atRest(css) {
    const selected = `document.querySelector(${JSON.stringify(css)})`;
    await this.waitInPage("document.fonts.status === 'loaded'", "the page's fonts");
    await this.execute(`var e = ${selected}; if (e) e.scrollIntoView({ block: 'center' }); return null;`);
    const place = `var e = ${selected}; if (!e) return null; var r = e.getBoundingClientRect(); return JSON.stringify([r.x, r.y, r.width, r.height]);`;
    let before = null;
    const box = await waitFor(async () => {
      const now = await this.execute(place);
      const steady = now !== null && now === before;
      before = now;
      if (!steady) await sleep(100);
      return steady ? now : null;
    }, `${css} at rest`);
    const [x, y, width, height] = JSON.parse(box);
    return [x + width / 2, y + height / 2];
  }

  /**
   * Clicks the middle of the element (a CSS selector) in the panel with the
   * pointer through XTest once the element holds still: the press a user
   * makes, which the page sees as a trusted gesture.
   */
  async clickAtRest(css) {
    const [x, y] = await this.atRest(css);
    const panel = this.windowGeometry(this.panelWindow());
    this.pointer(Math.round(panel.x + x), Math.round(panel.y + y), true);
  }

  /**
   * The process id of the driven program, from its window; while its
   * windows are all hidden, the one last found that way if it still runs
   * the program.
   */
  programPid() {
    const runsProgram = (pid) => {
      try {
        return readlinkSync(`/proc/${pid}/exe`) === this.program;
      } catch {
        return false; // gone meanwhile
      }
    };
    for (const id of this.clientIds()) {
      const match = /= (\d+)/.exec(this.xprop(["-id", id, "_NET_WM_PID"]));
      if (match && runsProgram(Number(match[1]))) return (this.lastProgramPid = Number(match[1]));
    }
    return this.lastProgramPid && runsProgram(this.lastProgramPid) ? this.lastProgramPid : null;
  }

  /** The X ids of the window manager's client windows. */
  clientIds() {
    return this.xprop(["-root", "_NET_CLIENT_LIST"]).match(/0x[0-9a-f]+/g) ?? [];
  }

  /** What xwininfo says of a window, or null when it is gone. */
  windowInfo(id) {
    try {
      return execFileSync("xwininfo", ["-id", id], { env: this.env, encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] });
    } catch {
      return null;
    }
  }

  /** Whether the program's window is mapped on the screen. */
  panelViewable() {
    return this.panelWindow() !== null;
  }

  /** The X id of the program's window that is on the screen (its panel), or null. */
  panelWindow() {
    const pid = this.programPid();
    if (!pid) return null;
    return (
      this.clientIds().find(
        (id) => this.xprop(["-id", id, "_NET_WM_PID"]).includes(`= ${pid}`) && (this.windowInfo(id)?.includes("IsViewable") ?? false),
      ) ?? null
    );
  }

  /**
   * Where a window is on the root window: its own area (x, y, width,
   * height), the window manager's frame around it (frame: x, y, width,
   * height) and whether it is viewable; null when it is gone.
   */
  windowGeometry(id) {
    const info = this.windowInfo(id);
    if (info === null) return null;
    const field = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(info)?.[1] ?? NaN);
    const [left, right, top, bottom] = (/= (\d+), (\d+), (\d+), (\d+)/.exec(this.xprop(["-id", id, "_NET_FRAME_EXTENTS"])) ?? [0, 0, 0, 0, 0])
      .slice(1)
      .map(Number);
    const x = field("Absolute upper-left X"), y = field("Absolute upper-left Y");
    const width = field("Width"), height = field("Height");
    return {
      x, y, width, height,
      frame: { x: x - left, y: y - top, width: width + left + right, height: height + top + bottom },
      viewable: info.includes("IsViewable"),
      fullscreen: this.xprop(["-id", id, "_NET_WM_STATE"]).includes("_NET_WM_STATE_FULLSCREEN"),
    };
  }

  /** The X id of the client window whose WM_CLASS instance is `name`, or null. */
  clientWindow(name) {
    return this.clientIds().find((id) => this.xprop(["-id", id, "WM_CLASS"]).includes(`"${name}"`)) ?? null;
  }

  /** Removes what the program keeps in the home (data, cache, state, settings): the next start is a first one. */
  clearProfile() {
    for (const folder of ["data", "cache", "state", "config"]) rmSync(join(this.home, folder), { recursive: true, force: true });
  }

  /**
   * Starts the program as a user does, without the driver, with `env` added
   * to its environment; `stop` ends it with SIGTERM and waits for its end.
   */
  startPlain(env = {}) {
    const child = spawn(this.program, [], { env: { ...this.env, ...env }, stdio: "ignore" });
    this.peers.push(child);
    return { pid: child.pid, stop: () => endChild(child) };
  }

  /** Starts the program again, as a user would a second time: the running one shows its panel. */
  startAgain() {
    execFileSync(this.program, [], { env: this.env, stdio: "ignore", timeout: PATIENCE_MS });
  }

  /** The WM_CLASS instance of the window the window manager holds active, or null. */
  activeWindowClass() {
    const id = /window id # (0x[0-9a-f]+)/.exec(this.xprop(["-root", "_NET_ACTIVE_WINDOW"]))?.[1];
    if (!id || id === "0x0") return null;
    return /WM_CLASS\(STRING\) = "([^"]*)"/.exec(this.xprop(["-id", id, "WM_CLASS"]))?.[1] ?? null;
  }

  /** Writes a picture of the whole X screen, as a person sees it, to `file` (PNG). */
  screenshotRoot(file) {
    execFileSync("import", ["-window", "root", file], { env: this.env, stdio: "ignore", timeout: 20_000 });
  }

  /**
   * Writes a picture of the panel's window as the screen shows it to `file`
   * (PNG), and answers the window's geometry. The driver's own screenshot is
   * not used: the web view never answers it once it has drawn a page that
   * fills its view exactly (a body without margins), as the interface's
   * pages are.
   */
  screenshotPanel(file) {
    const id = this.panelWindow();
    const place = id ? this.windowGeometry(id) : null;
    if (!place) throw new Error("the panel is not on the screen");
    const whole = join(this.home, "screen.png");
    this.screenshotRoot(whole);
    execFileSync("convert", [whole, "-crop", `${place.width}x${place.height}+${place.x}+${place.y}`, "+repage", file], {
      env: this.env,
      stdio: "ignore",
      timeout: 20_000,
    });
    return place;
  }

  /** The process ids of the program's web processes (WebKitWebProcess, children of the program). */
  webProcessIds() {
    const parent = this.programPid();
    if (!parent) return [];
    const ids = [];
    for (const name of readdirSync("/proc")) {
      if (!/^\d+$/.test(name)) continue;
      let status;
      try {
        status = readFileSync(`/proc/${name}/status`, "utf8");
      } catch {
        continue; // gone meanwhile
      }
      if (/^Name:\s+WebKitWebProces/m.test(status) && Number(/^PPid:\s+(\d+)/m.exec(status)?.[1]) === parent) ids.push(name);
    }
    return ids;
  }

  /**
   * The resident memory of the program's web process (the largest, when
   * there are several) from /proc, in bytes: all of it (`rss`), its
   * anonymous part (`anon`: heaps, scripts, layers; no mapped files) and
   * what the process alone holds (`private`: pages no other process shares,
   * so not the libraries the program maps too); null when it is not found.
   */
  webProcessMemory() {
    let largest = null;
    for (const name of this.webProcessIds()) {
      let status, rollup;
      try {
        status = readFileSync(`/proc/${name}/status`, "utf8");
        rollup = readFileSync(`/proc/${name}/smaps_rollup`, "utf8");
      } catch {
        continue; // gone meanwhile
      }
      const memory = {
        rss: procBytes(status, "VmRSS"),
        anon: procBytes(status, "RssAnon"),
        private: procBytes(rollup, "Private_Clean") + procBytes(rollup, "Private_Dirty"),
        pss: procBytes(rollup, "Pss"),
      };
      if (!largest || memory.rss > largest.rss) largest = memory;
    }
    return largest;
  }

  /**
   * The resident memory of the program and every process it started (the
   * web and network processes), from /proc, in bytes: the sum of their
   * resident sets (`rss`, the libraries they share counted in each), of what
   * each holds alone (`private`) and of their proportional shares (`pss`,
   * a shared page divided among the processes that map it); null when the
   * program is not found.
   */
  programMemory() {
    const parent = this.programPid();
    if (!parent) return null;
    const total = { rss: 0, private: 0, pss: 0 };
    for (const name of readdirSync("/proc")) {
      if (!/^\d+$/.test(name)) continue;
      let status, rollup;
      try {
        status = readFileSync(`/proc/${name}/status`, "utf8");
        if (Number(name) !== parent && Number(/^PPid:\s+(\d+)/m.exec(status)?.[1]) !== parent) continue;
        rollup = readFileSync(`/proc/${name}/smaps_rollup`, "utf8");
      } catch {
        continue; // gone meanwhile
      }
      total.rss += procBytes(status, "VmRSS");
      total.private += procBytes(rollup, "Private_Clean") + procBytes(rollup, "Private_Dirty");
      total.pss += procBytes(rollup, "Pss");
    }
    return total;
  }

  /**
   * The processor time the program and its web processes have used so far,
   * in milliseconds, each as user plus system time from /proc: what a piece
   * of work costs, which a loaded machine changes far less than it changes
   * the frames that come late. Null for a process not found.
   */
  processorTime() {
    const ticks = 100; // clock ticks a second (USER_HZ), as Linux reports them
    const of = (pid) => {
      try {
        // The fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
        const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
        const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
        return ((Number(fields[11]) + Number(fields[12])) * 1000) / ticks;
      } catch {
        return null;
      }
    };
    const pid = this.programPid();
    const web = this.webProcessIds().map(of).filter((time) => time !== null);
    return { program: pid ? of(pid) : null, web: web.length > 0 ? web.reduce((a, b) => a + b, 0) : null };
  }

  // ---------------------------------------------------------------------------
  // Other X11 applications, through the X11 peer (TESSARON_X11_PEER).

  peerPath() {
    if (!this.peer || !existsSync(this.peer)) throw new Error(`the X11 peer is not built (TESSARON_X11_PEER=${this.peer ?? ""})`);
    return this.peer;
  }

  /**
   * Another client takes the clipboard, serving each target's content (text
   * or bytes) until the next copy. Answers the time, in milliseconds since
   * the Unix epoch, at which it owned the clipboard.
   */
  offer(targets) {
    const folder = join(this.home, "offers");
    mkdirSync(folder, { recursive: true });
    const args = ["copy"];
    for (const [target, content] of Object.entries(targets)) {
      const file = join(folder, `${this.peers.length}-${target.replace(/\W/g, "_")}`);
      writeFileSync(file, content);
      args.push(target, file);
    }
    const child = spawn(this.peerPath(), args, { env: this.env, stdio: ["ignore", "pipe", "ignore"] });
    this.peers.push(child);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error("the peer did not own the clipboard in time")), PATIENCE_MS);
      child.stdout.on("data", (chunk) => {
        if (!chunk.toString().includes("ready")) return;
        clearTimeout(timer);
        resolve(Date.now());
      });
      child.once("exit", (code) => {
        clearTimeout(timer);
        reject(new Error(`the peer ended with ${code} before owning the clipboard`));
      });
    });
  }

  /**
   * Another application's window of WM_CLASS `name`, 600 x 400, of four
   * coloured quadrants; answers once it is mapped.
   */
  showPattern(name) {
    const child = spawn(this.peerPath(), ["pattern", name], { env: this.env, stdio: ["ignore", "pipe", "ignore"] });
    this.peers.push(child);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`the window ${name} was not mapped in time`)), PATIENCE_MS);
      child.stdout.on("data", (chunk) => {
        if (!chunk.toString().includes("ready")) return;
        clearTimeout(timer);
        resolve();
      });
      child.once("exit", (code) => {
        clearTimeout(timer);
        reject(new Error(`the window ${name} ended with ${code}`));
      });
    });
  }

  /** The first page of stored items, newest first, as the interface's items client reads it. */
  async storedItems() {
    const answer = await this.evaluate("tessaronInterface.items.client.getItemsPage({}, {})");
    if (answer.err !== undefined) throw new Error(`items_get_page failed: ${JSON.stringify(answer.err)}`);
    const page = answer.ok;
    if (!Array.isArray(page?.items)) throw new Error(`items_get_page answered ${JSON.stringify(answer)}`);
    return page.items;
  }

  /**
   * Waits until the interface has switched clipboard integration on and a
   * copy by another client becomes a stored item. The monitor takes what is
   * on the clipboard when integration comes on as already seen, at its next
   * poll, and the capture road subscribes once the page has mounted it: this
   * copies until one copy comes through (its item stays in the history), so
   * that what follows starts with both in place.
   */
  async untilCopiesAreStored() {
    await waitFor(
      async () => (await this.evaluate("tessaronInterface.host.clipboardSettings.read()")).ok?.clipboardIntegrationEnabled === true,
      "clipboard integration to come on",
      20_000,
    );
    for (let attempt = 0; ; attempt += 1) {
      const text = `warming up ${attempt}`;
      await this.offer({ UTF8_STRING: text });
      const stored = await waitFor(async () => (await this.storedItems()).some((item) => item.text === text), "a copy", 2_000).catch(() => false);
      if (stored) return;
      if (attempt === 9) throw new Error("no copy ever became a stored item");
    }
  }

  /** Holds the keys (X keysym names: Control_L, Shift_L, k) down in order through XTest and lets them go. */
  press(...keys) {
    execFileSync(this.peerPath(), ["press", ...keys], { env: this.env, stdio: "ignore", timeout: 10_000 });
  }

  /** Moves the pointer to (x, y) on the root window through XTest and, with `click`, clicks the first button there. */
  pointer(x, y, click = false) {
    execFileSync(this.peerPath(), ["pointer", String(x), String(y), ...(click ? ["click"] : [])], { env: this.env, stdio: "ignore", timeout: 10_000 });
  }

  /** Presses (`down`) or releases (`up`) the first button where the pointer is through XTest, as in a drag. */
  button(state) {
    execFileSync(this.peerPath(), ["button", state], { env: this.env, stdio: "ignore", timeout: 10_000 });
  }

  /**
   * Shows a dock along the bottom of the screen, `height` tall, that
   * reserves its strip of the screen (out of the work area) until `stop`.
   */
  showDock(height) {
    return this.startReadyPeer(["dock", String(height)], "the dock");
  }

  /** A system tray on the screen (the XEmbed tray's selection owned) until `stop`. */
  showTray() {
    return this.startReadyPeer(["tray"], "the tray");
  }

  /** Starts the peer in a mode that prints "ready", and waits for it. */
  async startReadyPeer(args, what) {
    const child = spawn(this.peerPath(), args, { env: this.env, stdio: ["ignore", "pipe", "ignore"] });
    this.peers.push(child);
    await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`${what} was not ready in time`)), PATIENCE_MS);
      child.stdout.on("data", (chunk) => {
        if (!chunk.toString().includes("ready")) return;
        clearTimeout(timer);
        resolve();
      });
      child.once("exit", (code) => {
        clearTimeout(timer);
        reject(new Error(`${what} ended with ${code}`));
      });
    });
    return { stop: () => endChild(child) };
  }

  /**
   * Watches the window (an X id) for drawing through XDamage until `stop`:
   * `times()` answers when the server reported each drawing so far, in
   * milliseconds since the Unix epoch.
   */
  async watchDamage(id) {
    const child = spawn(this.peerPath(), ["damage", id], { env: this.env, stdio: ["ignore", "pipe", "ignore"] });
    this.peers.push(child);
    const times = [];
    let ready = false;
    const started = new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error("the damage watch did not start in time")), PATIENCE_MS);
      createInterface({ input: child.stdout }).on("line", (line) => {
        if (line === "ready" && !ready) {
          ready = true;
          clearTimeout(timer);
          resolve();
        } else if (line.startsWith("damage:")) times.push(Number(line.slice("damage:".length)));
      });
      child.once("exit", (code) => {
        clearTimeout(timer);
        if (!ready) reject(new Error(`the damage watch ended with ${code}`));
      });
    });
    await started;
    return { times: () => [...times], stop: () => endChild(child) };
  }

  /**
   * Presses the global shortcut's keys through XTest until the page hears
   * the summons (the interface registers its stored shortcut as it starts),
   * at most ten times, then waits for the panel to show.
   */
  async summon(...keys) {
    const heard = () =>
      this.execute(
        "if (window.summons === undefined) { window.summons = 0; tessaronInterface.host.shortcuts.onTriggered(function () { window.summons += 1; }); } return window.summons;",
      );
    const before = await heard();
    for (let attempt = 0; ; attempt += 1) {
      this.press(...keys);
      try {
        await waitFor(async () => (await heard()) > before, "the summons", 2_000);
        break;
      } catch (error) {
        if (attempt === 9) throw error;
      }
    }
    await waitFor(() => this.panelViewable(), "the panel to show");
  }

  /** Types lower-case letters, digits and spaces through XTest, one key every `gap` ms. */
  type(text, gap = 40) {
    execFileSync(this.peerPath(), ["type", text, String(gap)], { env: this.env, stdio: "ignore", timeout: 10_000 + text.length * gap });
  }

  /**
   * Another application's window of WM_CLASS `name`, mapped by the window
   * manager: what a Ctrl+V pastes into it arrives in `pasted()`.
   */
  async openPasteTarget(name) {
    const child = spawn(this.peerPath(), ["paste-target", name], { env: this.env, stdio: ["ignore", "pipe", "ignore"] });
    this.peers.push(child);
    const lines = [];
    const waiting = new Set();
    createInterface({ input: child.stdout }).on("line", (line) => {
      lines.push(line);
      for (const wake of [...waiting]) wake();
    });
    // The first line from index `from` on that `match` takes, within `limit` ms.
    const line = (match, limit, from = 0) =>
      new Promise((resolve, reject) => {
        const check = () => {
          const found = lines.slice(from).find(match);
          if (found === undefined) return false;
          waiting.delete(check);
          clearTimeout(timer);
          resolve(found);
          return true;
        };
        const timer = setTimeout(() => {
          waiting.delete(check);
          reject(new Error(`the window ${name} saw no such line in time: ${JSON.stringify(lines)}`));
        }, limit);
        if (!check()) waiting.add(check);
      });
    // A window manager still starting can leave the map request queued until
    // the next event wakes it: a property change on the root window is one.
    const nudge = setInterval(() => this.xprop(["-root", "-f", "TESSARON_TEST_NUDGE", "32c", "-set", "TESSARON_TEST_NUDGE", "1"]), 250);
    try {
      await line((text) => text === "ready", PATIENCE_MS);
    } finally {
      clearInterval(nudge);
    }
    return {
      /** The texts pasted into the window so far. */
      pasted: () => lines.filter((text) => text.startsWith("pasted:")).map((text) => text.slice("pasted:".length)),
      /** The next paste's text, waited for at most `limit` ms. */
      nextPaste: (limit = 20_000) =>
        line((text) => text.startsWith("pasted:"), limit, lines.length).then((text) => text.slice("pasted:".length)),
    };
  }

  /**
   * When a process started, in milliseconds since the Unix epoch (10 ms steps): its start in clock ticks
   * after boot, from the boot time read as now less the time up (/proc/uptime, in hundredths; the btime
   * of /proc/stat is whole seconds, up to a second early).
   */
  static startedAt(pid) {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    const ticks = Number(fields[19]);
    const hertz = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).trim());
    const now = Date.now();
    const up = Number(readFileSync("/proc/uptime", "utf8").split(" ")[0]);
    const boot = now - up * 1000;
    return boot + (ticks * 1000) / hertz;
  }

  async stop() {
    await this.stopProgram().catch(() => undefined);
    for (const child of this.peers) await endChild(child);
    this.peers = [];
    for (const child of this.children.reverse()) await endChild(child);
    this.children = [];
    if (this.home) rmSync(this.home, { recursive: true, force: true });
  }
}
