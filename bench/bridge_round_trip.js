// The bridge round trip, measured in the page: `invoke` calls one after
// another with a small argument, a 1 MiB one and a 12 MiB one (the answer
// carries it back; a call may not pass 16 MiB, so this is the largest
// round trip of this form). Shared by our program and the bare WebKitGTK reference, so both run
// the very same loop. The page's clock counts whole milliseconds, so a small
// call's sample is the mean of a batch of calls in a row; a 1 MiB call takes
// many milliseconds and is timed alone.
async function bridgeRoundTrips(invoke) {
  const share = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  async function series(name, samplesWanted, batch) {
    const samples = [];
    for (let i = 0; i < 5; i++) await invoke('greet', { name });  // warm-up
    for (let i = 0; i < samplesWanted; i++) {
      const start = performance.now();
      for (let j = 0; j < batch; j++) {
        const answer = await invoke('greet', { name });
        if (typeof answer !== 'string' || answer.length < name.length) throw new Error('bad answer');
      }
      samples.push((performance.now() - start) / batch);
    }
    samples.sort((a, b) => a - b);
    return { p50: share(samples, 0.5), p99: share(samples, 0.99), calls: samplesWanted * batch, samples };
  }
  return {
    small: await series('x', 200, 20),
    large: await series('x'.repeat(1 << 20), 100, 1),
    huge: await series('x'.repeat(12 << 20), 10, 1),
  };
}
