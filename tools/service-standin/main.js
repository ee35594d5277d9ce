#!/usr/bin/env node
// Runs the stand-in of the maker's service from the command line for local
// runs: `node tools/service-standin/main.js [--port N] [--origin URL]...`.
// Prints one JSON line with its addresses, then serves until SIGINT or SIGTERM.
import { startStandin } from "./index.js";

const args = process.argv.slice(2);
let port = 0;
const origins = [];
for (let i = 0; i < args.length; i += 1) {
  if (args[i] === "--port") port = Number(args[++i]);
  else if (args[i] === "--origin") origins.push(args[++i]);
  else {
    console.error(`Unknown argument ${args[i]}; use --port N and --origin URL`);
    process.exit(2);
  }
}
if (!Number.isInteger(port) || port < 0 || port > 65535) {
  console.error("--port needs a port number (0 picks a free one)");
  process.exit(2);
}

const standin = await startStandin({ port, ...(origins.length ? { origins } : {}) });
console.log(JSON.stringify({ url: standin.url, api: standin.api, analytics: standin.analyticsHost }));
const stop = () => standin.close().then(() => process.exit(0));
process.on("SIGINT", stop);
process.on("SIGTERM", stop);
