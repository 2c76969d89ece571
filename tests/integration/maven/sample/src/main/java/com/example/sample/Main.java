package com.example.sample;

import org.apache.commons.cli.CommandLine;
import org.apache.commons.cli.DefaultParser;
import org.apache.commons.cli.Options;

public class Main {
    public static void main(String[] args) throws Exception {
        Options options = new Options();
        options.addOption("g", "greeting", true, "the greeting");
        CommandLine line = new DefaultParser().parse(options, args);
        System.out.println(line.getOptionValue("g", "hello") + " on Java "
                + System.getProperty("java.specification.version") + " ("
                + System.getProperty("sample.note", "not packed") + ")");
    }
}
