// Runs the page's conversions in a worker. Only the newest score counts: a
// render asked for while another runs ends that worker and starts a fresh
// one from the compiled module, so a long conversion never holds up the next.

export class Renderer {
  // `handlers`: checked(result), rendered(result), exported(result),
  // failed(reason); each called only for the newest job.
  constructor(handlers) {
    this.handlers = handlers;
    this.module = null;
    this.worker = null;
    this.busy = false;
    this.jobId = 0;
    this.options = null;  // the library's list of options, from the first worker
    this.starting = null;
  }

  async load(url) {
    const response = fetch(url);
    try {
      this.module = await WebAssembly.compileStreaming(response);
    } catch {
      // A server that does not call .wasm files application/wasm.
      this.module = await WebAssembly.compile(await (await fetch(url)).arrayBuffer());
    }
    // The first worker starts at once and tells the library's options.
    await new Promise((resolve, reject) => {
      this.starting = { resolve, reject };
      this.startWorker();
    });
  }

  startWorker() {
    const worker = new Worker('worker.js');
    worker.onmessage = (event) => this.receive(event.data);
    worker.onerror = (event) => {
      event.preventDefault();
      this.receive({ type: 'failed', id: this.jobId, reason: event.message || 'the worker stopped' });
    };
    worker.postMessage({ type: 'init', module: this.module });
    this.worker = worker;
  }

  // Converts `score` (Uint8Array) named `name` with `options`; with `kind`
  // (a format's name in the library's list, or 'stems'), makes those files
  // of it instead.
  render(score, name, options, kind = null) {
    if (this.busy || !this.worker) {
      this.worker?.terminate();
      this.startWorker();
    }
    const id = ++this.jobId;
    this.busy = true;
    const copy = score.slice();
    const type = kind ? 'export' : 'render';
    this.worker.postMessage({ type, id, score: copy.buffer, name, options, kind }, [copy.buffer]);
    return id;
  }

  receive(message) {
    // A worker that could not start at all reports job 0.
    const startFailed = message.type === 'failed' && message.id === 0;
    if (message.type === 'ready' || (startFailed && this.starting)) {
      this.options ??= message.options;
      this.formats ??= message.formats;
      if (startFailed) this.starting?.reject(new Error(message.reason));
      else this.starting?.resolve();
      this.starting = null;
      return;
    }
    if (message.id !== this.jobId && !startFailed) return;
    if (message.type === 'checked') {
      this.handlers.checked(message);
    } else if (message.type === 'rendered' || message.type === 'exported') {
      this.busy = false;
      this.handlers[message.type](message);
    } else if (message.type === 'failed') {
      this.busy = false;
      // The module may be unusable after a failure: the next job gets a
      // fresh worker.
      this.worker?.terminate();
      this.worker = null;
      this.handlers.failed(message.reason);
    }
  }
}
