// The bridge round trip, measured in the page: `invoke` calls one after
// another with a small argument and with a 1 MiB one (the answer carries it
// back), each timed with performance.now(). Shared by our program and the
// bare WebKitGTK reference, so both run the very same loop.
async function bridgeRoundTrips(invoke) {
  const share = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  async function series(name, runs) {
    const samples = [];
    for (let i = 0; i < 5; i++) await invoke('greet', { name });  // warm-up
    for (let i = 0; i < runs; i++) {
      const start = performance.now();
      const answer = await invoke('greet', { name });
      samples.push(performance.now() - start);
      if (typeof answer !== 'string' || answer.length < name.length) throw new Error('bad answer');
    }
    samples.sort((a, b) => a - b);
    return { p50: share(samples, 0.5), p99: share(samples, 0.99), runs };
  }
  return {
    small: await series('x', 1000),
    large: await series('x'.repeat(1 << 20), 100),
  };
}
