package org.tovalin.maven;

import java.util.Arrays;
import java.util.List;

// Named so that Maven does not take the <target> elements of <targets> for
// this class.
/** A platform the tool packs for: the launchers it carries. */
enum PackTarget {
    WIN32("win32", "win32/tovalin.exe"),
    WIN32_GUI("win32-gui", "win32/tovalinw.exe"),
    WIN64("win64", "win64/tovalin.exe"),
    WIN64_GUI("win64-gui", "win64/tovalinw.exe"),
    LINUX_X64("linux-x64", "linux-x64/tovalin");

    static final List<String> DEFAULTS = Arrays.asList("win64-gui", "linux-x64");

    final String name;
    final String launcher;

    PackTarget(String name, String launcher) {
        this.name = name;
        this.launcher = launcher;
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

    static PackTarget of(String name) {
        PackTarget target = named(name);
        if (target == null)
            throw new IllegalArgumentException(name);
        return target;
    }

    static String names() {
        StringBuilder names = new StringBuilder();
        for (PackTarget target : values())
            names.append(names.length() == 0 ? "" : ", ").append(target.name);
        return names.toString();
    }
}
