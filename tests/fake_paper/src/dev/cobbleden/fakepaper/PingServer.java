package dev.cobbleden.fakepaper;

import java.io.BufferedInputStream;
import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.DataInputStream;
import java.io.EOFException;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.net.SocketException;
import java.nio.charset.StandardCharsets;
import java.util.function.Supplier;

/**
 * Answers the Java-edition server list ping on the loopback address only: a handshake with next state 1,
 * then a status request (answered with the status JSON) and/or a ping (echoed), then the connection is
 * closed. Anything else, and any malformed packet, closes the connection. Each connection has its own
 * daemon thread. With {@code hang} set, connections are accepted and read but never answered.
 */
final class PingServer {
    private static final int MAX_PACKET = 2048;  // a handshake is at most a few hundred bytes
    private static final int READ_TIMEOUT_MS = 10_000;

    /** A packet that does not belong to the exchange. */
    private static final class ProtocolException extends IOException {
        private static final long serialVersionUID = 1L;

        ProtocolException(String message) { super(message); }
    }

    // Constant after construction.
    private final ServerSocket socket;
    private final Supplier<String> statusJson;
    private final boolean hang;

    private PingServer(ServerSocket socket, Supplier<String> statusJson, boolean hang) {
        this.socket = socket;
        this.statusJson = statusJson;
        this.hang = hang;
    }

    /** Binds 127.0.0.1 at the port and starts accepting. */
    static PingServer start(int port, Supplier<String> statusJson, boolean hang) throws IOException {
        ServerSocket socket = new ServerSocket();
        try {
            socket.setReuseAddress(true);
            socket.bind(new InetSocketAddress(InetAddress.getLoopbackAddress(), port), 50);
        } catch (IOException e) {
            socket.close();
            throw e;
        }
        PingServer server = new PingServer(socket, statusJson, hang);
        Thread accept = new Thread(server::acceptLoop, "Ping listener");
        accept.setDaemon(true);
        accept.start();
        return server;
    }

    int port() { return socket.getLocalPort(); }

    /** Stops accepting; connections in progress end on their own. */
    void close() {
        try {
            socket.close();
        } catch (IOException ignored) {
            // already closed
        }
    }

    private void acceptLoop() {
        while (!socket.isClosed()) {
            Socket client;
            try {
                client = socket.accept();
            } catch (IOException e) {
                return;  // closed
            }
            Thread t = new Thread(() -> serve(client), "Ping connection");
            t.setDaemon(true);
            t.start();
        }
    }

    private void serve(Socket client) {
        try (client) {
            InputStream in = client.getInputStream();
            if (hang) {
                in.transferTo(OutputStream.nullOutputStream());  // until the other side gives up
                return;
            }
            client.setSoTimeout(READ_TIMEOUT_MS);
            DataInputStream data = new DataInputStream(new BufferedInputStream(in));
            data.mark(1);
            if (data.read() == 0xFE) return;  // the pre-1.7 ping, which we do not speak
            data.reset();
            OutputStream out = client.getOutputStream();
            readHandshake(data);
            boolean statusSent = false;
            while (true) {
                DataInputStream packet = readPacket(data);
                int id = readVarInt(packet);
                if (id == 0x00 && !statusSent && packet.available() == 0) {
                    ByteArrayOutputStream body = new ByteArrayOutputStream();
                    byte[] json = statusJson.get().getBytes(StandardCharsets.UTF_8);
                    writeVarInt(body, json.length);
                    body.write(json);
                    send(out, 0x00, body.toByteArray());
                    statusSent = true;
                } else if (id == 0x01 && packet.available() == 8) {
                    send(out, 0x01, packet.readNBytes(8));
                    return;
                } else {
                    throw new ProtocolException("unexpected packet " + id);
                }
            }
        } catch (EOFException | SocketException | ProtocolException e) {
            // client left or spoke nonsense: the connection is closed
        } catch (IOException e) {
            // time-out or other failure: same
        }
    }

    private static void readHandshake(DataInputStream data) throws IOException {
        DataInputStream packet = readPacket(data);
        if (readVarInt(packet) != 0x00) throw new ProtocolException("not a handshake");
        readVarInt(packet);  // protocol version: any
        int hostLength = readVarInt(packet);
        if (hostLength < 0 || hostLength > 255 * 3) throw new ProtocolException("host too long");
        packet.readNBytes(hostLength);
        packet.readUnsignedShort();
        int next = readVarInt(packet);
        if (next != 1 || packet.available() != 0) throw new ProtocolException("not a status handshake");
    }

    /** Reads one length-prefixed packet whole. */
    private static DataInputStream readPacket(DataInputStream data) throws IOException {
        int length = readVarInt(data);
        if (length < 1 || length > MAX_PACKET) throw new ProtocolException("bad packet length " + length);
        byte[] body = data.readNBytes(length);
        if (body.length != length) throw new EOFException();
        return new DataInputStream(new ByteArrayInputStream(body));
    }

    static int readVarInt(InputStream in) throws IOException {
        int value = 0;
        for (int i = 0; i < 5; i++) {
            int b = in.read();
            if (b < 0) throw new EOFException();
            value |= (b & 0x7F) << (7 * i);
            if ((b & 0x80) == 0) return value;
        }
        throw new ProtocolException("varint too big");
    }

    static void writeVarInt(OutputStream out, int value) throws IOException {
        while ((value & ~0x7F) != 0) {
            out.write((value & 0x7F) | 0x80);
            value >>>= 7;
        }
        out.write(value);
    }

    private static void send(OutputStream out, int id, byte[] payload) throws IOException {
        ByteArrayOutputStream packet = new ByteArrayOutputStream();
        writeVarInt(packet, id);
        packet.write(payload);
        ByteArrayOutputStream framed = new ByteArrayOutputStream();
        writeVarInt(framed, packet.size());
        packet.writeTo(framed);
        out.write(framed.toByteArray());
        out.flush();
    }
}
