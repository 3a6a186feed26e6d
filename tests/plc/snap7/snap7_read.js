// snap7's own S7 client reading one DB range, for hand checks and for
// comparisons with our server:
//   node snap7_read.js --address 127.0.0.1 [--rack 0 --slot 2] --db 10 --start 0 --size 100 [--times 1]
// Prints "db <n> <hex>" of the last read and, with --times above 1,
// "median_ms <ms>" over all reads.
'use strict';

const path = require('path');

function loadSnap7() {
    const dir = process.env.QX_SNAP7_DIR;
    return require(dir ? path.join(dir, 'node-snap7') : 'node-snap7');
}

const opts = { address: '127.0.0.1', rack: 0, slot: 2, db: 1, start: 0, size: 1, times: 1 };
const argv = process.argv.slice(2);
for (let i = 0; i + 1 < argv.length; i += 2) {
    const key = argv[i].replace(/^--/, '');
    if (!(key in opts)) {
        console.error(`snap7_read: unknown option ${argv[i]}`);
        process.exit(2);
    }
    opts[key] = key === 'address' ? argv[i + 1] : parseInt(argv[i + 1], 10);
}

const snap7 = loadSnap7();
const client = new snap7.S7Client();
if (!client.ConnectTo(opts.address, opts.rack, opts.slot)) {
    console.error(`snap7_read: connect: ${client.ErrorText(client.LastError())}`);
    process.exit(1);
}
const times = [];
let data = null;
for (let i = 0; i < opts.times; i++) {
    const t0 = process.hrtime.bigint();
    data = client.DBRead(opts.db, opts.start, opts.size);
    times.push(Number(process.hrtime.bigint() - t0) / 1e6);
    if (!data) {
        console.error(`snap7_read: DBRead: ${client.ErrorText(client.LastError())}`);
        process.exit(1);
    }
}
console.log(`db ${opts.db} ${data.toString('hex')}`);
if (opts.times > 1) {
    times.sort((a, b) => a - b);
    console.log(`median_ms ${times[Math.floor(times.length / 2)].toFixed(3)}`);
}
client.Disconnect();
