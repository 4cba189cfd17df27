// The system interface of a program.wasm (WASI preview 1): Node's own WASI under Node.js,
// elsewhere (a browser) a minimal one of this package: arguments, environment, clocks,
// random bytes and the standard streams on the console; no files.

const ESUCCESS = 0;
const EBADF = 8;
const EINVAL = 28;
const ENOSYS = 52;
const ESPIPE = 70;

/** Thrown by proc_exit out of the module's call. */
export class WasiExit {
  constructor(code) {
    this.code = code;
  }
}

function isNode() {
  return typeof process !== "undefined" && process.versions?.node !== undefined;
}

/** The system interface for one instance: `imports` for wasi_snapshot_preview1 and
 *  `initialize(instance)`, which runs the module's reactor initialization. */
export async function makeWasi(options = {}, module) {
  if (isNode()) {
    const { WASI } = await import("node:wasi");
    const wasi = new WASI({
      version: "preview1",
      args: options.args ?? [],
      env: options.env ?? {},
      preopens: options.preopens ?? {},
      returnOnExit: true,
    });
    return {
      imports: wasi.getImportObject().wasi_snapshot_preview1,
      initialize: (instance) => wasi.initialize(instance),
    };
  }
  return browserWasi(options, module);
}

function browserWasi(options, module) {
  let memory;
  const view = () => new DataView(memory.buffer);
  const bytes = () => new Uint8Array(memory.buffer);
  const encoder = new TextEncoder();
  const args = (options.args ?? []).map((a) => encoder.encode(a + "\0"));
  const env = Object.entries(options.env ?? {}).map(([k, v]) => encoder.encode(`${k}=${v}\0`));
  const streams = { 1: new LineSink(options.stdout ?? ((l) => console.log(l))),
                    2: new LineSink(options.stderr ?? ((l) => console.error(l))) };

  const sizes = (list) => (countPtr, sizePtr) => {
    view().setUint32(countPtr, list.length, true);
    view().setUint32(sizePtr, list.reduce((n, b) => n + b.length, 0), true);
    return ESUCCESS;
  };
  const fill = (list) => (pointers, buffer) => {
    let at = buffer;
    list.forEach((b, i) => {
      view().setUint32(pointers + 4 * i, at, true);
      bytes().set(b, at);
      at += b.length;
    });
    return ESUCCESS;
  };
  const known = {
    args_sizes_get: sizes(args),
    args_get: fill(args),
    environ_sizes_get: sizes(env),
    environ_get: fill(env),
    clock_res_get: (id, ptr) => {
      view().setBigUint64(ptr, 1000n, true);
      return ESUCCESS;
    },
    clock_time_get: (id, precision, ptr) => {
      const ns = id === 0
        ? BigInt(Date.now()) * 1000000n
        : BigInt(Math.round(performance.now() * 1e6));
      view().setBigUint64(ptr, ns, true);
      return ESUCCESS;
    },
    random_get: (ptr, len) => {
      for (let at = 0; at < len; at += 65536) {
        crypto.getRandomValues(bytes().subarray(ptr + at, ptr + Math.min(len, at + 65536)));
      }
      return ESUCCESS;
    },
    fd_write: (fd, iovs, count, writtenPtr) => {
      const sink = streams[fd];
      if (sink === undefined) return EBADF;
      let written = 0;
      for (let i = 0; i < count; i++) {
        const base = view().getUint32(iovs + 8 * i, true);
        const length = view().getUint32(iovs + 8 * i + 4, true);
        sink.write(bytes().slice(base, base + length));
        written += length;
      }
      view().setUint32(writtenPtr, written, true);
      return ESUCCESS;
    },
    fd_read: (fd, iovs, count, readPtr) => {
      if (fd !== 0) return EBADF;
      view().setUint32(readPtr, 0, true);
      return ESUCCESS;
    },
    fd_fdstat_get: (fd, ptr) => {
      if (fd > 2) return EBADF;
      bytes().fill(0, ptr, ptr + 24);
      view().setUint8(ptr, 2); // a character device
      view().setBigUint64(ptr + 8, 0xffffffffn, true);
      return ESUCCESS;
    },
    fd_close: (fd) => (fd <= 2 ? ESUCCESS : EBADF),
    fd_seek: (fd) => (fd <= 2 ? ESPIPE : EBADF),
    fd_prestat_get: () => EBADF,
    fd_prestat_dir_name: () => EINVAL,
    sched_yield: () => ESUCCESS,
    proc_exit: (code) => {
      throw new WasiExit(code);
    },
  };
  const imports = {};
  for (const { module: from, name } of WebAssembly.Module.imports(module)) {
    if (from !== "wasi_snapshot_preview1") continue;
    imports[name] = known[name] ?? (() => ENOSYS);
  }
  return {
    imports,
    initialize: (instance) => {
      memory = instance.exports.memory;
      instance.exports._initialize?.();
    },
  };
}

// Text written to a standard stream, passed on line by line.
class LineSink {
  constructor(line) {
    this.line = line;
    this.pending = "";
    this.decoder = new TextDecoder("utf-8", { ignoreBOM: true });
  }

  write(chunk) {
    this.pending += this.decoder.decode(chunk, { stream: true });
    let end;
    while ((end = this.pending.indexOf("\n")) >= 0) {
      this.line(this.pending.slice(0, end));
      this.pending = this.pending.slice(end + 1);
    }
  }
}
