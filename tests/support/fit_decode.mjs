// Decodes FIT files with the FIT SDK for JavaScript and prints, as JSON, what the tests check (the export tests, and
// the end-to-end flow on the file the app wrote): the SDK's own verdict on each file and its decoded messages with
// scales and offsets applied.
// Usage: node fit_decode.mjs <folder the set-up script installed the SDK in> <file>...
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [sdkFolder, ...files] = process.argv.slice(2);
const sdk = await import(pathToFileURL(join(sdkFolder, 'node_modules', '@garmin', 'fitsdk', 'src', 'index.js')).href);

const results = files.map((file) => {
  const decoder = new sdk.Decoder(sdk.Stream.fromBuffer(readFileSync(file)));
  const isFIT = decoder.isFIT();
  const integrity = decoder.checkIntegrity();
  const { messages, errors } = decoder.read();
  return { file, isFIT, integrity, errors: errors.map((e) => String(e)), messages };
});
process.stdout.write(JSON.stringify(results));
