// Parses readmes away from the page's thread: a readme that takes the
// parser long holds up only this worker, which the page ends after its
// time limit. It says when it starts on a readme, so that the limit counts
// the parse and not the worker's own loading.
import { readmeTree } from './readmeTree';

self.onmessage = (e: MessageEvent<{ id: number; text: string }>) => {
  const { id, text } = e.data;
  self.postMessage({ id, started: true });
  let tree = null;
  try {
    tree = readmeTree(text);
  } catch {
    // Answered as "not parsed": the page shows the plain text.
  }
  self.postMessage({ id, tree });
};
