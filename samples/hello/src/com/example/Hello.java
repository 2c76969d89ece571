package com.example;

import java.util.Map;
import java.util.TreeMap;

/** The demo application: shows what the launcher handed over, then exits. */
public class Hello {
    public static void main(String[] args) {
        System.out.println("Hello from Java " + System.getProperty("java.version"));
        System.out.println("arguments (" + args.length + "):");
        for (int i = 0; i < args.length; i++) {
            System.out.println("  [" + i + "] " + args[i]);
        }
        Map<String, String> launcherProperties = new TreeMap<>();
        for (String name : System.getProperties().stringPropertyNames()) {
            if (name.startsWith("tovalin.")) {
                launcherProperties.put(name, System.getProperty(name));
            }
        }
        System.out.println("launcher properties:");
        launcherProperties.forEach((name, value) -> System.out.println("  " + name + " = " + value));
        System.out.println("class path: " + System.getProperty("java.class.path"));
        int status = args.length > 0 && args[0].matches("-?\\d+") ? Integer.parseInt(args[0]) : 0;
        System.out.println("exiting with status " + status);
        System.exit(status);
    }
}
