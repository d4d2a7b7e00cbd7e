// The DuckDB contestant of compare.py: Twinlink's job as a self-join, through DuckDB's Node API.
//
//   node compare_duckdb.mjs work VALUES_FILE REPETITIONS THREADS MEMORY_LIMIT
//       builds the table nodes(id, value) from one value per line (not timed), then times
//       CREATE TABLE pairs AS <the self-join on value with a.id < b.id, and the label>; prints JSON
//       with the times and the count and checksum of the pairs of the last repetition.
//   node compare_duckdb.mjs csv INPUT OUTPUT THREADS MEMORY_LIMIT
//       reads a CSV node table, writes it back to OUTPUT and the pairs to OUTPUT's .edges.csv, as
//       korvane does with CSV; prints JSON with the times of the steps.
//
// The checksum is the one bench_compare prints (see compare_driver.cpp), computed in SQL.

import { DuckDBInstance } from '@duckdb/node-api';
import { readFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const P = 2147483647;
const term = (a, b, c) =>
  `(((source::BIGINT % ${P}) * ${a} + (target::BIGINT % ${P}) * ${b} + ${c}) % ${P})`;
const cube = (x) => `((${x} * ${x} % ${P}) * ${x} % ${P})`;
const checksumQuery =
  `SELECT count(*)::BIGINT AS pairs, ` +
  `coalesce(sum(${cube(term(1299709, 15485863, 104729))}) % ${P}, 0)::BIGINT AS s1, ` +
  `coalesce(sum(${cube(term(2038074743, 1677721, 31))}) % ${P}, 0)::BIGINT AS s2 ` +
  `FROM pairs WHERE addEdgeProperty = 'value'`;

const quote = (path) => `'${path.replaceAll("'", "''")}'`;
const seconds = (start) => (performance.now() - start) / 1000;

async function open(threads, memoryLimit, spill) {
  const instance = await DuckDBInstance.create(':memory:', {
    threads: String(threads),
    memory_limit: memoryLimit,
    temp_directory: spill,
  });
  return instance.connect();
}

async function work(valuesFile, repetitions, threads, memoryLimit, spill) {
  const values = readFileSync(valuesFile, 'utf8').split('\n');
  if (values.length && values[values.length - 1] === '') values.pop();
  const connection = await open(threads, memoryLimit, spill);
  await connection.run('CREATE TABLE nodes (id INTEGER, value VARCHAR)');
  const appender = await connection.createAppender('nodes');
  values.forEach((v, i) => {
    appender.appendInteger(i);
    appender.appendVarchar(v);
    appender.endRow();
  });
  appender.closeSync();

  const times = [];
  let check = null;
  for (let r = 0; r < repetitions; ++r) {
    await connection.run('DROP TABLE IF EXISTS pairs');
    const start = performance.now();
    await connection.run(
      "CREATE TABLE pairs AS SELECT a.id AS source, b.id AS target, 'value' AS addEdgeProperty " +
        'FROM nodes a JOIN nodes b ON a.value = b.value AND a.id < b.id');
    times.push(seconds(start));
  }
  const edges = (await connection.runAndReadAll('SELECT count(*)::BIGINT FROM pairs')).getRows()[0][0];
  check = (await connection.runAndReadAll(checksumQuery)).getRows()[0];
  return {
    work_s: times,
    edges: Number(edges),
    labelled: Number(check[0]),
    checksum: ((BigInt(check[1]) << 31n) | BigInt(check[2])).toString(),
  };
}

async function csv(input, output, threads, memoryLimit, spill) {
  const start = performance.now();
  const connection = await open(threads, memoryLimit, spill);
  await connection.run(
    `CREATE TABLE nodes AS SELECT * FROM read_csv(${quote(input)}, header = true, all_varchar = true)`);
  const read = performance.now();
  const edgesOutput = output.endsWith('.csv') ? output.slice(0, -4) + '.edges.csv' : output + '.edges.csv';
  // rowid is the row's place in the table, which keeps the file's order: it orders each pair.
  await connection.run(
    "COPY (SELECT a.Id AS Source, b.Id AS Target, 'value' AS addEdgeProperty " +
      'FROM nodes a JOIN nodes b ON a.value = b.value AND a.rowid < b.rowid) ' +
      `TO ${quote(edgesOutput)} (HEADER)`);
  const ran = performance.now();
  await connection.run(`COPY nodes TO ${quote(output)} (HEADER)`);
  return { read_s: (read - start) / 1000, run_and_write_edges_s: (ran - read) / 1000, write_nodes_s: seconds(ran) };
}

const [command, ...args] = process.argv.slice(2);
const spill = mkdtempSync(join(tmpdir(), 'compare-duckdb-'));
try {
  let result;
  if (command === 'work' && args.length === 4)
    result = await work(args[0], Number(args[1]), Number(args[2]), args[3], spill);
  else if (command === 'csv' && args.length === 4)
    result = await csv(args[0], args[1], Number(args[2]), args[3], spill);
  else {
    console.error('usage: node compare_duckdb.mjs work VALUES_FILE REPETITIONS THREADS MEMORY_LIMIT\n' +
      '       node compare_duckdb.mjs csv INPUT OUTPUT THREADS MEMORY_LIMIT');
    process.exit(2);
  }
  console.log(JSON.stringify(result));
} finally {
  rmSync(spill, { recursive: true, force: true });
}
