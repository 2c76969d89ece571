package tovalin.desktop;

import java.awt.SplashScreen;
import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import javax.swing.JFrame;
import javax.swing.SwingUtilities;

/**
 * The desktop tests' application. Its directory (the first argument) is where
 * it talks with the test: it writes "ready" and waits for "go" before each
 * step the test looks at.
 *
 * splash DIR [close]: reports the splash screen, waits, closes it if asked,
 * then shows a frame and reports whether the splash is still visible.
 * listen DIR ARGS...: appends "main ARGS" to DIR/starts, then receives the
 * messages of later starts on the tovalin.socket port into DIR/received.
 */
public final class Desktop {
    public static void main(String[] args) throws Exception {
        Path dir = Path.of(args[1]);
        if (args[0].equals("splash"))
            splash(dir, args.length > 2 && args[2].equals("close"));
        else
            listen(dir, args);
    }

    static void step(Path dir, String name) throws Exception {
        Files.writeString(dir.resolve(name), "");
        while (!Files.exists(dir.resolve("go-" + name)))
            Thread.sleep(50);
    }

    static void splash(Path dir, boolean close) throws Exception {
        SplashScreen splash = SplashScreen.getSplashScreen();
        System.out.println("splash " + (splash != null));
        if (splash != null)
            System.out.println("url " + splash.getImageURL());
        System.out.flush();
        step(dir, "waiting");
        if (close && splash != null) {
            splash.close();
            System.out.println("closed " + (SplashScreen.getSplashScreen() == null));
        }
        JFrame[] frame = new JFrame[1];
        SwingUtilities.invokeAndWait(() -> {
            frame[0] = new JFrame("desktop probe");
            frame[0].setBounds(0, 0, 160, 90);
            frame[0].setVisible(true);
        });
        Thread.sleep(500);
        if (splash != null && !close)
            System.out.println("after-frame visible " + splash.isVisible());
        System.out.flush();
        step(dir, "framed");
        System.exit(0);
    }

    static void listen(Path dir, String[] args) throws Exception {
        Files.writeString(dir.resolve("starts"), "main " + String.join(" ", java.util.Arrays.copyOfRange(args, 2, args.length)) + "\n",
                StandardCharsets.UTF_8, StandardOpenOption.CREATE, StandardOpenOption.APPEND);
        try (ServerSocket server = new ServerSocket(Integer.getInteger("tovalin.socket"), 50,
                InetAddress.getLoopbackAddress())) {
            Files.writeString(dir.resolve("listening"), "");
            while (!Files.exists(dir.resolve("end"))) {
                server.setSoTimeout(200);
                try (Socket client = server.accept()) {
                    BufferedReader in = new BufferedReader(
                            new InputStreamReader(client.getInputStream(), StandardCharsets.UTF_8));
                    StringBuilder message = new StringBuilder();
                    for (String line; (line = in.readLine()) != null;)
                        message.append(line).append('\n');
                    Files.writeString(dir.resolve("received"), message + "--\n", StandardCharsets.UTF_8,
                            StandardOpenOption.CREATE, StandardOpenOption.APPEND);
                } catch (java.net.SocketTimeoutException quiet) {
                }
            }
        }
    }
}
