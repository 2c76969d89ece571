package app;

import greeting.Greeting;

// Needs java.sql and java.logging, which jdeps finds; with "forever" it
// never ends, as a server would not.
public class Main {
    public static void main(String[] args) throws Exception {
        if (args.length > 0 && args[0].equals("forever")) {
            while (true)
                Thread.sleep(1000);
        }
        String level = java.util.logging.Level.WARNING.getName();
        int timeout = java.sql.DriverManager.getLoginTimeout();
        System.out.println(Greeting.text() + " " + level + " " + timeout + " "
                + Runtime.version().feature());
    }
}
