// Loopback stand-ins for the outside services the panel talks to: the
// PaperMC download service, the Modrinth API and its download host, the
// public IP-information service (all HTTPS with a certificate authority
// made at test time) and a router answering the SSDP search with a UPnP
// description. Everything listens on 127.0.0.1 only.
'use strict';

const crypto = require('node:crypto');
const dgram = require('node:dgram');
const fs = require('node:fs');
const http = require('node:http');
const https = require('node:https');
const path = require('node:path');
const {execFileSync} = require('node:child_process');

// A throwaway CA and a certificate for 127.0.0.1 signed by it.
function makeCertificates(dir) {
  const file = (name) => path.join(dir, name);
  const openssl = (...args) => execFileSync('openssl', args, {stdio: ['ignore', 'ignore', 'pipe']});
  openssl('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=Cobbleden Test CA',
    '-keyout', file('ca.key'), '-out', file('ca.pem'));
  openssl('req', '-newkey', 'rsa:2048', '-nodes', '-subj', '/CN=127.0.0.1',
    '-keyout', file('server.key'), '-out', file('server.csr'));
  fs.writeFileSync(file('san.cnf'), 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n');
  openssl('x509', '-req', '-in', file('server.csr'), '-CA', file('ca.pem'), '-CAkey', file('ca.key'),
    '-CAcreateserial', '-days', '2', '-extfile', file('san.cnf'), '-out', file('server.pem'));
  return {ca: file('ca.pem'), key: fs.readFileSync(file('server.key')), cert: fs.readFileSync(file('server.pem'))};
}

// Listens on a free loopback port; the server does not keep the test
// process alive.
function listen(server) {
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => {
    server.unref();
    resolve(server.address().port);
  }));
}

function sendJSON(res, value, status = 200) {
  res.writeHead(status, {'Content-Type': 'application/json'});
  res.end(JSON.stringify(value));
}

// ---------------------------------------------------------------------
// PaperMC: two version groups (with a snapshot and a release candidate the
// panel must drop) and one stable build per version, whose jar is the fake
// Paper server.

const PAPER_VERSIONS = {'1.21': ['1.21.4', '1.21.4-rc1', '1.21.3'], '1.20': ['1.20.6', '1.20.5-pre1', 'snapshot-1.20']};
const STABLE_VERSIONS = ['1.21.4', '1.21.3', '1.20.6'];

function paperHandler(base, jarPath) {
  return (req, res) => {
    const url = new URL(req.url, base);
    if (url.pathname === '/v3/projects/paper') return sendJSON(res, {project: {id: 'paper'}, versions: PAPER_VERSIONS});
    const builds = /^\/v3\/projects\/paper\/versions\/([^/]+)\/builds$/.exec(url.pathname);
    if (builds) {
      const version = decodeURIComponent(builds[1]);
      if (!STABLE_VERSIONS.includes(version)) return sendJSON(res, {message: 'no such version'}, 404);
      return sendJSON(res, [
        {id: 121, channel: 'ALPHA', downloads: {'server:default': {url: base + '/jars/alpha.jar'}}},
        {id: 120, channel: 'STABLE', downloads: {'server:default': {url: base + '/jars/paper-' + version + '.jar'}}},
      ]);
    }
    if (url.pathname.startsWith('/jars/')) {
      res.writeHead(200, {'Content-Type': 'application/java-archive'});
      return fs.createReadStream(jarPath).pipe(res);
    }
    sendJSON(res, {message: 'not found'}, 404);
  };
}

// ---------------------------------------------------------------------
// Modrinth: thirty Paper plugins (one page of 24 and a second of 6), all
// for one Minecraft version, each with one release whose JAR is served by
// the same host with correct hashes.

const PLUGIN_NAMES = ['Lantern', 'Waystones', 'Homesteads', 'Quarry', 'Signpost', 'Beacon Keeper', 'Trail Maps',
  'Greeter', 'Market Stall', 'Sleep Vote', 'Chest Guard', 'Fishing Derby', 'Tab Polish', 'Pet Tags',
  'Rail Rider', 'Harvest Moon', 'Sky Lanterns', 'Backpacks', 'Town Crier', 'Fire Watch', 'Storm Shelter',
  'Compass Plus', 'Mob Bells', 'Lodestone Links', 'Anvil Mender', 'Bee Keeper', 'Cart Depot', 'Night Owl',
  'Map Wall', 'Welcome Mat'];

function modrinthFacts(version) {
  const projects = PLUGIN_NAMES.map((title, i) => ({
    project_id: 'prj' + String(i).padStart(5, '0'),
    slug: title.toLowerCase().replace(/ /g, '-'),
    title,
    description: 'Adds ' + title.toLowerCase() + ' to a friendly server. <script>not markup</script>',
    author: i % 3 ? 'builder' + i : '',
    downloads: 1000 + i * 123457,
    categories: ['paper', 'bukkit', 'utility', 'social', 'management', 'economy', 'spigot'],
    icon_url: '',
  }));
  const jar = Buffer.from('PK\u0003\u0004 a plugin jar stand-in');
  return {
    version,
    projects,
    jar,
    sha512: crypto.createHash('sha512').update(jar).digest('hex'),
    sha1: crypto.createHash('sha1').update(jar).digest('hex'),
  };
}

function modrinthHandler(base, facts) {
  return (req, res) => {
    const url = new URL(req.url, base);
    if (url.pathname === '/v2/search') {
      const query = (url.searchParams.get('query') || '').toLowerCase();
      const hits = facts.projects.filter((p) => !query || p.title.toLowerCase().includes(query));
      const offset = Number(url.searchParams.get('offset')) || 0;
      const limit = Number(url.searchParams.get('limit')) || 10;
      return sendJSON(res, {hits: hits.slice(offset, offset + limit), offset, limit, total_hits: hits.length});
    }
    const versions = /^\/v2\/project\/([^/]+)\/version$/.exec(url.pathname);
    if (versions) {
      const project = facts.projects.find((p) => p.project_id === versions[1]);
      if (!project) return sendJSON(res, {error: 'not_found'}, 404);
      const filename = project.slug + '-1.0.0.jar';
      return sendJSON(res, [{
        id: 'ver' + project.project_id.slice(3), project_id: project.project_id, name: '1.0.0',
        version_number: '1.0.0', version_type: 'release', date_published: '2024-05-01T10:00:00Z',
        game_versions: [facts.version], loaders: ['paper'],
        files: [{hashes: {sha512: facts.sha512, sha1: facts.sha1}, url: base + '/data/' + filename,
          filename, primary: true, size: facts.jar.length, file_type: null}],
        dependencies: project.title === 'Backpacks'
          ? [{version_id: null, project_id: 'prj00000', file_name: null, dependency_type: 'required'}] : [],
      }]);
    }
    if (url.pathname.startsWith('/data/')) {
      res.writeHead(200, {'Content-Type': 'application/java-archive'});
      return res.end(facts.jar);
    }
    sendJSON(res, {error: 'not_found'}, 404);
  };
}

// ---------------------------------------------------------------------
// Public IP lookup. The address is from a documentation range and is only
// data here.

const LOOKUP = {success: true, ip: '203.0.113.77', region: 'Ontario', country: 'Canada',
  connection: {isp: 'Loopback Fibre', org: 'Loopback Networks'}};

// ---------------------------------------------------------------------
// Router: answers the SSDP search on a loopback UDP port with the address of
// its UPnP description.

const ROUTER = {friendlyName: 'Archer AX55', manufacturer: 'TP-Link', modelName: 'Archer AX55', modelNumber: 'v1.0'};

function descriptionXML() {
  return '<?xml version="1.0"?>\n<root xmlns="urn:schemas-upnp-org:device-1-0"><specVersion><major>1</major></specVersion>' +
    '<device><deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType>' +
    `<friendlyName>${ROUTER.friendlyName}</friendlyName><manufacturer>${ROUTER.manufacturer}</manufacturer>` +
    `<modelName>${ROUTER.modelName}</modelName><modelNumber>${ROUTER.modelNumber}</modelNumber></device></root>\n`;
}

async function startRouter() {
  const description = http.createServer((req, res) => {
    res.writeHead(200, {'Content-Type': 'text/xml'});
    res.end(descriptionXML());
  });
  const descriptionPort = await listen(description);
  const socket = dgram.createSocket('udp4');
  socket.on('message', (message, from) => {
    if (!message.toString('latin1').startsWith('M-SEARCH')) return;
    const answer = 'HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n' +
      `LOCATION: http://127.0.0.1:${descriptionPort}/rootDesc.xml\r\nSERVER: Test/1.0 UPnP/1.0\r\n\r\n`;
    socket.send(answer, from.port, from.address);
  });
  const ssdpPort = await new Promise((resolve) => socket.bind(0, '127.0.0.1', () => resolve(socket.address().port)));
  socket.unref();
  return {ssdpPort, close: () => { socket.close(); description.close(); }};
}

// ---------------------------------------------------------------------

// Starts every stand-in and gives the environment that points the panel at
// them, the facts tests may expect, and a close operation.
async function startStandIns(dir, fakePaperJar, minecraftVersion) {
  const tls = makeCertificates(dir);
  const servers = [];
  const httpsServer = async (makeHandler) => {
    let base = '';
    const server = https.createServer({key: tls.key, cert: tls.cert}, (req, res) => makeHandler(base)(req, res));
    servers.push(server);
    const port = await listen(server);
    base = 'https://127.0.0.1:' + port;
    return base;
  };
  const facts = modrinthFacts(minecraftVersion);
  const paperBase = await httpsServer((base) => paperHandler(base, fakePaperJar));
  const modrinthBase = await httpsServer((base) => modrinthHandler(base, facts));
  const lookupBase = await httpsServer(() => (req, res) => sendJSON(res, LOOKUP));
  const router = await startRouter();
  return {
    env: {
      COBBLEDEN_CA_FILE: tls.ca,
      COBBLEDEN_PAPER_API: paperBase,
      COBBLEDEN_MODRINTH_API: modrinthBase + '/v2',
      COBBLEDEN_MODRINTH_DOWNLOAD_DOMAIN: '127.0.0.1',
      COBBLEDEN_IP_LOOKUP_URL: lookupBase + '/',
      COBBLEDEN_SSDP_TARGET: '127.0.0.1:' + router.ssdpPort,
    },
    papermc: {versions: STABLE_VERSIONS},
    modrinth: {
      totalHits: facts.projects.length,
      noMatchQuery: 'zzz-nothing-like-this',
      installQuery: 'backpacks',
      installTitle: 'Backpacks',
    },
    network: {
      isp: LOOKUP.connection.isp,
      publicLine: LOOKUP.ip + ' · ' + LOOKUP.region + ', ' + LOOKUP.country,
      router: [ROUTER.manufacturer, ROUTER.modelName + ' ' + ROUTER.modelNumber, ROUTER.friendlyName].join(' · '),
    },
    close() {
      router.close();
      for (const server of servers) server.close();
    },
  };
}

module.exports = {startStandIns};
