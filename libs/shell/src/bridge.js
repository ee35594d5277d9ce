// The bridge's page script, run at document start in the top frame of every
// view (compiled in as bridge_script(); these opening comment lines and the
// blank line after them are left out). It exposes window.tessaronBridge:
//   invoke(cmd, args, {headers}) -> Promise: the reply, or rejects with the
//     native error value. Bytes (ArrayBuffer or a typed array) as `args` are
//     sent as the raw request body; byte replies arrive as a Uint8Array.
//   listen(event, handler) -> Promise of an unlisten function; the handler
//     gets {event, id, payload}.
//   transformCallback(fn, once) -> callback id, convertFileSrc(path, protocol),
//   platform ("linux").

(function () {
  "use strict";
  if (window.tessaronBridge) return;
  var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tessaron;
  var callbacks = new Map();
  var nextCallback = 1;

  function toBase64(bytes) {
    var out = "";
    var chunk = 0x8000;
    for (var i = 0; i < bytes.length; i += chunk) {
      out += String.fromCharCode.apply(null, bytes.subarray(i, i + chunk));
    }
    return btoa(out);
  }
  function fromBase64(text) {
    var raw = atob(text);
    var bytes = new Uint8Array(raw.length);
    for (var i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    return bytes;
  }
  function asBytes(value) {
    if (value instanceof ArrayBuffer) return new Uint8Array(value);
    if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
    return null;
  }
  function invoke(cmd, args, options) {
    if (!channel) return Promise.reject("The native channel is unavailable");
    var message = { cmd: String(cmd), headers: {} };
    if (options && options.headers) {
      var headers = options.headers instanceof Headers ? Object.fromEntries(options.headers.entries()) : options.headers;
      for (var key in headers) message.headers[key.toLowerCase()] = String(headers[key]);
    }
    var body = asBytes(args);
    if (body) message.body = toBase64(body);
    else message.args = args === undefined ? {} : args;
    var text;
    try {
      text = JSON.stringify(message, function (key, value) {
        var bytes = asBytes(value);
        return bytes ? Array.from(bytes) : value;
      });
    } catch (e) {
      return Promise.reject(String(e));
    }
    return channel.postMessage(text).then(function (reply) {
      var answer = JSON.parse(reply);
      if (Object.prototype.hasOwnProperty.call(answer, "bytes")) return fromBase64(answer.bytes);
      if (Object.prototype.hasOwnProperty.call(answer, "err")) throw answer.err;
      return answer.ok;
    });
  }
  function transformCallback(fn, once) {
    var id = nextCallback++;
    callbacks.set(id, { fn: fn, once: !!once });
    return id;
  }
  function deliver(id, data) {
    var entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    try {
      entry.fn(data);
    } catch (e) {
      console.error(e);
    }
  }
  function listen(event, handler) {
    var id = transformCallback(handler);
    return invoke("plugin:event|listen", { event: event, target: { kind: "Any" }, handler: id }).then(
      function (eventId) {
        return function unlisten() {
          callbacks.delete(id);
          return invoke("plugin:event|unlisten", { event: event, eventId: eventId });
        };
      },
      function (error) {
        callbacks.delete(id);
        throw error;
      }
    );
  }
  function convertFileSrc(path, protocol) {
    return (protocol || "asset") + "://localhost/" + encodeURIComponent(path);
  }
  Object.defineProperty(window, "tessaronBridge", {
    value: Object.freeze({
      invoke: invoke,
      listen: listen,
      transformCallback: transformCallback,
      convertFileSrc: convertFileSrc,
      platform: "linux",
      deliver: deliver
    }),
    writable: false,
    configurable: false
  });
})();
