package tovalin.test;

import com.tovalin.dunmarrow.util.FileAssociation;
import java.io.FileInputStream;
import java.io.InputStream;
import java.net.BindException;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.Properties;
import java.util.TreeMap;

/**
 * The hosted program of the linux-x64 tests. The first argument picks what it does; any other
 * first argument (a document opened through "+SHELL") just reports the arguments. Text that the
 * tests compare is printed as code points, so that no output encoding can blur it.
 */
public class Probe {
    public static void main(String[] args) throws Exception {
        String mode = args.length > 0 ? args[0] : "";
        System.out.println("main " + mode);
        switch (mode) {
            case "exit":
                System.exit(Integer.parseInt(args[1]));
                break;
            case "exit-thread": {
                int status = Integer.parseInt(args[1]);
                later(100, () -> System.exit(status));
                break;
            }
            case "linger":
                later(Long.parseLong(args[1]), () -> System.out.println("thread done"));
                System.out.println("main returns");
                break;
            case "throw":
                throw new IllegalStateException("probe failure");
            case "handler":
                handler(args);
                break;
            case "deep":
                System.out.println("depth " + depth(Integer.parseInt(args[1])));
                break;
            case "loader":
                System.out.println("loader " + Class.forName(args[1]).getClassLoader());
                break;
            case "restart":
                restart(args);
                break;
            case "env":
                environment(args);
                break;
            case "assoc":
                associate(args);
                break;
            default:
                echo(args);
        }
    }

    /** handler [STATUS]: an uncaught-exception handler of its own, which exits with STATUS if given. */
    static void handler(String[] args) {
        Thread.setDefaultUncaughtExceptionHandler((thread, failure) -> {
            System.out.println("handled in " + thread.getName() + ": " + failure.getMessage());
            System.out.flush();
            if (args.length > 1) {
                System.exit(Integer.parseInt(args[1]));
            }
        });
        throw new IllegalStateException("probe failure");
    }

    /** Recursion that needs a deep stack. */
    static int depth(int n) {
        return n == 0 ? 0 : 1 + depth(n - 1);
    }

    /** A non-daemon thread that runs `action` after `delay` milliseconds. */
    static void later(long delay, Runnable action) {
        new Thread(() -> {
            try {
                Thread.sleep(delay);
            } catch (InterruptedException e) {
                return;
            }
            action.run();
        }).start();
    }

    static String codePoints(String text) {
        if (text == null) {
            return "null";
        }
        StringBuilder out = new StringBuilder();
        text.codePoints().forEach(c -> out.append(out.length() == 0 ? "" : " ")
                .append(String.format("U+%04X", c)));
        return out.toString();
    }

    static void echo(String[] args) {
        for (int i = 0; i < args.length; i++) {
            System.out.println("arg " + i + " " + codePoints(args[i]));
        }
        TreeMap<String, String> shown = new TreeMap<>();
        for (String name : System.getProperties().stringPropertyNames()) {
            if (name.startsWith("tovalin.") || name.equals("java.class.path")) {
                shown.put(name, System.getProperty(name));
            }
        }
        shown.forEach((name, value) -> System.out.println("prop " + name + "=" + value));
    }

    /**
     * restart MARKER CODE: the first run listens on a port, notes it in MARKER and exits with
     * CODE; the next run records its arguments and whether it can listen on that port itself.
     */
    static void restart(String[] args) throws Exception {
        Path marker = Path.of(args[1]);
        if (Files.notExists(marker)) {
            ServerSocket listener = new ServerSocket(0, 1, InetAddress.getLoopbackAddress());
            Files.writeString(marker, Integer.toString(listener.getLocalPort()));
            System.exit(Integer.parseInt(args[2]));
        }
        String port;
        try (ServerSocket listener = new ServerSocket(Integer.parseInt(Files.readString(marker)),
                1, InetAddress.getLoopbackAddress())) {
            port = "port free";
        } catch (BindException e) {
            port = "port in use";
        }
        Files.writeString(Path.of(args[1] + ".second"), String.join("\n", args) + "\n" + port);
    }

    /** env END NAME...: each variable from copyenv, the export file and getenv; END is exit or return. */
    static void environment(String[] args) throws Exception {
        String exportFile = System.getProperty("tovalin.exportenv");
        Properties exported = new Properties();
        try (InputStream in = new FileInputStream(exportFile)) {
            exported.load(in);
        }
        System.out.println("exportfile " + exportFile);
        for (String name : Arrays.copyOfRange(args, 2, args.length)) {
            System.out.println("getenv " + name + " " + codePoints(System.getenv(name)));
            System.out.println("copyenv " + name + " "
                    + codePoints(System.getProperty("tovalin.copyenv." + name)));
            System.out.println("export " + name + " " + codePoints(exported.getProperty(name)));
        }
        System.out.flush();
        if (args[1].equals("exit")) {
            System.exit(0);
        }
    }

    /** assoc TYPE EXTENSION ICON EXECUTABLE: checks, adds, checks again; TYPE "-" is null. */
    static void associate(String[] args) {
        String type = args[1].equals("-") ? null : args[1];
        System.out.println("before " + FileAssociation.check(type, args[2], args[3], args[4]));
        FileAssociation.add(type, args[2], args[3], args[4]);
        System.out.println("after " + FileAssociation.check(type, args[2], args[3], args[4]));
    }
}
