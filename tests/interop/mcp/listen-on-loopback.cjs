// Preloaded into the reference server: it listens on 127.0.0.1 only, and on the port it is given
// (0 for any free one), and says which port it got, so that a test never races for a port.
const net = require("node:net");

const listen = net.Server.prototype.listen;
net.Server.prototype.listen = function (...args) {
  if (typeof args[0] === "number" || typeof args[0] === "string") args.splice(1, 0, "127.0.0.1");
  this.once("listening", () => console.log(`interop server listening on port ${this.address().port}`));
  return listen.apply(this, args);
};
