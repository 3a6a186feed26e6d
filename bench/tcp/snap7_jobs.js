// snap7's own S7 client timing DB reads or writes for bench_tcp_snap7:
//   node snap7_jobs.js --address 127.0.0.1 --db 10 --size 2 --times 1000 --op read|write
// Prints "us <median> <p99>" of the jobs (call to return), or "failed <text>".
'use strict';

const path = require('path');

const dir = process.env.QX_SNAP7_DIR;
const snap7 = require(dir ? path.join(dir, 'node-snap7') : 'node-snap7');

const opts = { address: '127.0.0.1', db: 10, size: 2, times: 100, op: 'read' };
const argv = process.argv.slice(2);
for (let i = 0; i + 1 < argv.length; i += 2) {
    const key = argv[i].replace(/^--/, '');
    if (!(key in opts)) {
        console.log(`failed unknown option ${argv[i]}`);
        process.exit(2);
    }
    opts[key] = key === 'address' || key === 'op' ? argv[i + 1] : parseInt(argv[i + 1], 10);
}

const client = new snap7.S7Client();
if (!client.ConnectTo(opts.address, 0, 2)) {
    console.log(`failed connect: ${client.ErrorText(client.LastError())}`);
    process.exit(1);
}
const data = Buffer.alloc(opts.size, 0x5a);
const us = [];
for (let i = 0; i < opts.times; i++) {
    const t0 = process.hrtime.bigint();
    const ok = opts.op === 'write' ? client.DBWrite(opts.db, 0, opts.size, data) : client.DBRead(opts.db, 0, opts.size);
    us.push(Number(process.hrtime.bigint() - t0) / 1e3);
    if (!ok) {
        console.log(`failed ${opts.op}: ${client.ErrorText(client.LastError())}`);
        process.exit(1);
    }
}
us.sort((a, b) => a - b);
const p99 = us[Math.min(us.length - 1, Math.floor((us.length * 99) / 100))];
console.log(`us ${us[Math.floor(us.length / 2)].toFixed(1)} ${p99.toFixed(1)}`);
client.Disconnect();
