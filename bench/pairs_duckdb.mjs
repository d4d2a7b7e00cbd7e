// The DuckDB contestant of dask_pairs.py: `korvane pairs`' job as a self-join on the same CSV.
//
//   node pairs_duckdb.mjs INPUT OUTPUT THREADS MEMORY_LIMIT
//       reads the node table INPUT (id, value), writes every pair of rows sharing the value, from
//       the earlier row to the later, to the CSV file OUTPUT (source, target, value); prints JSON
//       with the time of the read, of the join and write, and the pairs written.

import { DuckDBInstance } from '@duckdb/node-api';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const quote = (path) => `'${path.replaceAll("'", "''")}'`;
const seconds = (from, to) => (to - from) / 1000;

const [input, output, threads, memoryLimit] = process.argv.slice(2);
if (memoryLimit === undefined) {
  console.error('usage: node pairs_duckdb.mjs INPUT OUTPUT THREADS MEMORY_LIMIT');
  process.exit(2);
}
const spill = mkdtempSync(join(tmpdir(), 'pairs-duckdb-'));
try {
  const start = performance.now();
  const instance = await DuckDBInstance.create(':memory:', {
    threads: String(threads),
    memory_limit: memoryLimit,
    temp_directory: spill,
  });
  const connection = await instance.connect();
  await connection.run(
    `CREATE TABLE nodes AS SELECT * FROM read_csv(${quote(input)}, header = true, all_varchar = true)`);
  const read = performance.now();
  // rowid keeps the file's order: it directs each pair from the earlier row to the later.
  await connection.run(
    'COPY (SELECT a.id AS source, b.id AS target, a.value AS value ' +
      'FROM nodes a JOIN nodes b ON a.value = b.value AND a.rowid < b.rowid) ' +
      `TO ${quote(output)} (HEADER)`);
  const written = performance.now();
  const pairs = (await connection.runAndReadAll(
    `SELECT count(*)::BIGINT FROM read_csv(${quote(output)}, header = true, all_varchar = true)`))
    .getRows()[0][0];
  console.log(JSON.stringify({
    read_s: seconds(start, read),
    join_write_s: seconds(read, written),
    total_s: seconds(start, written),
    pairs: Number(pairs),
  }));
} finally {
  rmSync(spill, { recursive: true, force: true });
}
