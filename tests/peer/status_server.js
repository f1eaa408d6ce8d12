// A game server's status answer from minecraft-protocol, a real
// implementation of the game's protocol: a coloured message of the day as
// the game server sends it (text, then "extra" parts, nested), a player
// sample and a large favicon. Listens on a free loopback port and prints
// "port N" once it accepts connections; runs until it is killed.
'use strict';
const net = require('net');
const mc = require('minecraft-protocol');

// A 48 KB favicon: its base64 makes the answer span many TCP reads.
const favicon = 'data:image/png;base64,' + Buffer.alloc(48 * 1024, 7).toString('base64');

const motd = {
  text: '',
  extra: [
    {text: 'Real ', color: 'gold', bold: true},
    {text: 'Paper', color: 'green', extra: [{text: ' · ', color: 'gray'}, 'Grüße 世界']},
    {translate: 'ignored.key'},
    {text: ' ✓'},
  ],
};

// minecraft-protocol takes port 0 for its default port: a free one is
// looked up first.
function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.on('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const {port} = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

async function main() {
  const server = mc.createServer({
    'online-mode': false,
    host: '127.0.0.1',
    port: await freePort(),
    version: '1.20.4',
    maxPlayers: 20,
    motdMsg: motd,
    favicon,
    beforePing: (response) => {
      response.players.online = 3;
      response.players.sample = [
        {name: 'Alex', id: '00000000-0000-4000-8000-000000000001'},
        {name: 'Steve', id: '00000000-0000-4000-8000-000000000002'},
        {name: 'Zoë', id: '00000000-0000-4000-8000-000000000003'},
      ];
      return response;
    },
  });
  server.on('listening', () => {
    process.stdout.write('port ' + server.socketServer.address().port + '\n');
  });
  server.on('error', (err) => {
    process.stderr.write('status peer: ' + err.message + '\n');
    process.exit(1);
  });
}

main().catch((err) => {
  process.stderr.write('status peer: ' + err.message + '\n');
  process.exit(1);
});
