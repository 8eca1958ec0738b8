// Audio worklet that hands the microphone's samples to the page. Served as a file of the
// bundle: the pages' policy allows no inline or blob scripts, worklets included.
class LettrickCapture extends AudioWorkletProcessor {
  constructor() {
    super();
    this.frames = 0;
    this.pending = [];
    this.stopped = false;
    this.port.onmessage = (e) => {
      if (e.data === 'flush') {
        this.post();
        this.stopped = true;
        this.port.postMessage('flushed');
      }
    };
  }

  post() {
    if (this.frames === 0) return;
    const channels = this.pending[0].length;
    const out = [];
    for (let c = 0; c < channels; c++) {
      const data = new Float32Array(this.frames);
      let at = 0;
      for (const block of this.pending) {
        data.set(block[c], at);
        at += block[c].length;
      }
      out.push(data);
    }
    this.port.postMessage(out, out.map((d) => d.buffer));
    this.pending = [];
    this.frames = 0;
  }

  process(inputs) {
    if (this.stopped) return false;
    const input = inputs[0];
    if (input && input.length > 0 && input[0].length > 0) {
      this.pending.push(input.map((ch) => ch.slice()));
      this.frames += input[0].length;
      // About 50 ms a message; the page cuts its own 250 ms pieces.
      if (this.frames >= sampleRate / 20) this.post();
    }
    return true;
  }
}

registerProcessor('lettrick-capture', LettrickCapture);
