// An independent S7 server as the PLC of interoperability tests: node-snap7's
// S7 server with the DBs given on the command line.
//   node snap7_server.js --address 127.0.0.1 [--port 102] [--pdu 480] --db 10:1000 [--db 11:64] ...
// Each DB n of size s starts with byte i = (7 * i + (i >> 8) + n) & 0xFF, the
// pattern of our own emulator. Prints "ready" once listening. Lines on
// standard input: "dump <n>" prints "db <n> <hex>" with the DB's bytes now,
// "quit" stops the server.
'use strict';

const path = require('path');
const readline = require('readline');

function loadSnap7() {
    const dirs = [process.env.QX_SNAP7_DIR, path.join(__dirname, 'node_modules')].filter(Boolean);
    for (const dir of dirs) {
        try {
            return require(path.join(dir, 'node-snap7'));
        } catch (e) {
            // try the next place
        }
    }
    return require('node-snap7');
}

function parseArgs(argv) {
    const opts = { address: '127.0.0.1', port: 102, pdu: 0, dbs: [] };
    for (let i = 0; i < argv.length; i++) {
        const key = argv[i];
        const value = argv[i + 1];
        if (value === undefined) throw new Error(`${key} needs a value`);
        i++;
        if (key === '--address') opts.address = value;
        else if (key === '--port') opts.port = parseInt(value, 10);
        else if (key === '--pdu') opts.pdu = parseInt(value, 10);
        else if (key === '--db') {
            const [n, size] = value.split(':').map((s) => parseInt(s, 10));
            if (!(n >= 0 && size > 0 && size <= 65535)) throw new Error(`bad --db ${value} (N:SIZE, SIZE 1..65535)`);
            opts.dbs.push({ n, size });
        } else throw new Error(`unknown option ${key}`);
    }
    return opts;
}

function patterned(n, size) {
    const b = Buffer.alloc(size);
    for (let i = 0; i < size; i++) b[i] = (7 * i + (i >> 8) + n) & 0xff;
    return b;
}

function main() {
    let opts;
    try {
        opts = parseArgs(process.argv.slice(2));
    } catch (e) {
        console.error(`snap7_server: ${e.message}`);
        process.exit(2);
    }
    const snap7 = loadSnap7();
    const server = new snap7.S7Server();
    const areas = new Map();
    for (const db of opts.dbs) {
        const buf = patterned(db.n, db.size);
        areas.set(db.n, buf);
        server.RegisterArea(server.srvAreaDB, db.n, buf);
    }
    server.SetParam(server.LocalPort, opts.port);
    if (opts.pdu > 0) server.SetParam(server.PDURequest, opts.pdu);
    server.StartTo(opts.address, (err) => {
        if (err) {
            console.error(`snap7_server: cannot listen on ${opts.address}:${opts.port}: ${server.ErrorText(err)}`);
            process.exit(1);
        }
        console.log('ready');
    });
    const stop = () => {
        server.Stop();
        process.exit(0);
    };
    process.on('SIGINT', stop);
    process.on('SIGTERM', stop);
    const lines = readline.createInterface({ input: process.stdin });
    lines.on('line', (line) => {
        const [cmd, arg] = line.trim().split(/\s+/);
        if (cmd === 'quit') stop();
        if (cmd === 'dump') {
            const n = parseInt(arg, 10);
            // The server hands out its own copy of the area; read it back from there.
            const buf = areas.has(n) ? server.GetArea(server.srvAreaDB, n) : null;
            console.log(buf ? `db ${n} ${Buffer.from(buf).toString('hex')}` : `db ${n} missing`);
        }
    });
}

main();
