package org.tovalin.maven;

import java.util.Arrays;
import java.util.List;

// Named so that Maven does not take the <target> elements of <targets> for
// this class.
/** A platform the tool packs for, as its --target names it. */
enum PackTarget {
    WIN32("win32"),
    WIN32_GUI("win32-gui"),
    WIN64("win64"),
    WIN64_GUI("win64-gui"),
    LINUX_X64("linux-x64");

    static final List<String> DEFAULTS = Arrays.asList("win64-gui", "linux-x64");

    final String name;

    PackTarget(String name) {
        this.name = name;
    }

    boolean windows() {
        return this != LINUX_X64;
    }

    String executableSuffix() {
        return windows() ? ".exe" : "";
    }

    /** The target of that name, or null. */
    static PackTarget named(String name) {
        for (PackTarget target : values())
            if (target.name.equals(name))
                return target;
        return null;
    }

    static String names() {
        StringBuilder names = new StringBuilder();
        for (PackTarget target : values())
            names.append(names.length() == 0 ? "" : ", ").append(target.name);
        return names.toString();
    }
}
