// SPDX-License-Identifier: BSD-3-Clause
// The cases of cases.tsv through Node's mysql2 and its prepared statements
// (the binary protocol of execute()), one line of answer per run as
// check_results.py reads them. Each statement line is prepared once
// (prepare(), then execute() for each of its runs, then close()): execute()
// on the connection itself would reuse one prepared statement for every
// line with the same SQL.
//   node mysql2.js SOCKET DATABASE CASES   (NODE_PATH: where mysql2 is)
'use strict';
const fs = require('fs');
const mysql = require('mysql2/promise');

const [socketPath, database, casesPath] = process.argv.slice(2);

function connect() {
  return mysql.createConnection({ socketPath, user: 'root', database, charset: 'utf8mb4' });
}

function parameter(token) {
  const kind = token[0];
  const text = token.slice(2);
  if (kind === 'n') return null;
  if (kind === 'i') return Number(text);
  if (kind === 'x') return Buffer.from(text, 'hex');
  return text;
}

function hex(value) {
  return Buffer.from(String(value), 'utf8').toString('hex');
}

async function answer(name, run, execute) {
  try {
    const value = await execute();
    console.log(value === null ? `${name}\t${run}\tnull` : `${name}\t${run}\tvalue\t${hex(value)}`);
  } catch (error) {
    console.log(`${name}\t${run}\terror\t${error.errno ?? 0}\t${error.sqlMessage ?? error.message}`);
  }
}

async function main() {
  const db = await connect();
  let statement = null;
  let name = '';
  let killing = false;
  let run = 0;
  for (const line of fs.readFileSync(casesPath, 'utf8').split('\n')) {
    if (line === '' || line.startsWith('#')) continue;
    const fields = line.split('\t');
    if (fields[0] === 'statement' || fields[0] === 'kill') {
      if (statement) statement.close();
      name = fields[1];
      killing = fields[0] === 'kill';
      run = 0;
      statement = await db.prepare(fields[2]);
      continue;
    }
    if (fields[0] === 'sql') {
      await db.query(fields[1]);
      continue;
    }
    const parameters = fields.slice(2).map(parameter);
    const label = String(run++);
    const execute = async () => {
      const [result] = await statement.execute(parameters);
      if (!Array.isArray(result)) return result.affectedRows;
      // The first column of every row, joined by commas.
      const values = result.map((row) => {
        const value = Object.values(row)[0];
        return value === null ? null : Buffer.isBuffer(value) ? value.toString('utf8') : value;
      });
      if (values.length === 1) return values[0];
      return values.map((value) => (value === null ? 'NULL' : value)).join(',');
    };
    if (!killing) {
      await answer(name, label, execute);
      continue;
    }
    // The id as the server knows it; the kill waits until the process
    // list shows the connection executing (up to 30 s).
    const [[{ id }]] = await db.query('SELECT CONNECTION_ID() AS id');
    const killer = await connect();
    const kill = (async () => {
      for (let tries = 0; tries < 3000; tries++) {
        const [rows] = await killer.query(
          'SELECT 1 FROM information_schema.PROCESSLIST WHERE ID = ? AND COMMAND = ?', [id, 'Execute']);
        if (rows.length === 1) break;
        await new Promise((resolve) => setTimeout(resolve, 10));
      }
      await killer.query(`KILL QUERY ${Number(id)}`);
    })();
    await answer(name, label, execute);
    await kill;
    await killer.end();
    await answer(name, 'after', async () => Object.values((await db.query('SELECT 1'))[0][0])[0]);
  }
  if (statement) statement.close();
  await db.end();
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
