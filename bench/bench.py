#!/usr/bin/env python3
"""Startup benchmark of the launcher (make bench).

Prints, for the editions in dist/:
  1. a packed hello world against `java -cp app.jar Main`: wall time, peak RSS;
  2. the same with 200 jars from an "addjars" directory, main class in the last;
  3. the launcher's own time before it hands over to the VM, for a packed 50 MB
     application with 100 directive lines, an includedir of 20 files and 200
     jars, and how that time grows with the number of lines and jars;
  4. the win64 edition under wine64 against a trivial Windows program;
  5. the size of each executable in dist/, stripped;
  6. the startup cache ("startupcache on") on Java 17 and 25: a small program
     from the archive against the same launch without it and against `java -cp`,
     the recording start against a plain one, the archives' sizes, and the
     lookup of an absent file association class from the archive;
  7. bundles (tovalin-pack --bundle) from OpenJDK 17 and Temurin 25: their
     size on disk for a java.base-only program and a Swing one, and the first
     start of a bundle trained with --startup-cache against `java -cp` with the
     same runtime and against the same bundle without the archive.

Every comparison runs its two commands by turns, A B B A A B ..., through
bench/pairs.c, and the ratio reported is the median over the pairs of A/B: a
busy moment of the machine slows both runs of a pair, so it cancels out of
that pair's ratio.

Options: --quick (fewer runs), --parts 1,3 (a subset), --max-load L (before
each part, wait up to five minutes for the one-minute load average to fall
below L).
"""

import argparse
import datetime
import json
import os
import random
import re
import shutil
import statistics
import subprocess
import time
import zipfile
from pathlib import Path

from harness import (BUILD, ROOT, WORK, output, paired, quartiles, ratio_lines, record, run,
                     run_parts, say, time_table, us, verdict)

# Targets: met on the median of the paired runs.
TARGET_RATIO_HELLO = 0.98
TARGET_RSS_EXTRA_KIB = 512
TARGET_RATIO_JARS = 0.98
TARGET_LAUNCHER_US = 1000
TARGET_RATIO_WINE = 1.05
TARGET_WIN32_BYTES = 128 * 1024
TARGET_RATIO_CACHED_25 = 0.75
TARGET_RATIO_BUNDLE_25 = 0.75
TARGET_RATIO_MAVEN_CACHED_JAVA = 0.60
TARGET_RATIO_MAVEN_CACHED_PLAIN = 0.70

DIST = ROOT / "dist"
BENCH = ROOT / "bench"
WINE = Path("/usr/lib/wine/wine64")
PACK = DIST / "linux-x64" / "tovalin-pack"
LINUX_LAUNCHER = DIST / "linux-x64" / "tovalin"
WIN64_LAUNCHER = DIST / "win64" / "tovalin.exe"
STANDIN = BUILD / "win64" / "standin.dll"
MAIN_SIGNATURE = "([Ljava/lang/String;)V"
WINE_PAUSE_MS = 50

CACHE_RUNTIMES = {17: Path("/usr/lib/jvm/java-17-openjdk-amd64"),
                  25: Path("/usr/lib/jvm/temurin-25-jdk-amd64")}


# ---------------------------------------------------------------- fixtures

def compile_helpers():
    WORK.mkdir(parents=True, exist_ok=True)
    run(["gcc", "-O2", "-Wall", "-Wextra", "-o", WORK / "pairs", BENCH / "pairs.c"])
    run(["gcc", "-O2", "-Wall", "-Wextra", "-o", WORK / "stamp", BENCH / "stamp.c"])
    run(["gcc", "-O2", "-Wall", "-Wextra", "-shared", "-fPIC", "-o", WORK / "libstubjvm.so",
         BENCH / "stubjvm.c"])
    # The same as stamp, as a C++ program that loads libstdc++ as the launcher does.
    run(["g++", "-O2", "-x", "c++", "-o", WORK / "stamp-cxx", BENCH / "stamp.c",
         "-Wl,--no-as-needed", "-lstdc++", "-lm", "-Wl,--as-needed"])
    include = java_home() / "include"
    run(["gcc", "-O2", "-Wall", "-Wextra", "-I", include, "-I", include / "linux", "-o",
         WORK / "minijni", BENCH / "minijni.c", "-ldl"])
    classes = WORK / "classes"
    classes.mkdir(exist_ok=True)
    run(["javac", "-d", classes, BENCH / "Main.java"])
    with zipfile.ZipFile(WORK / "app.jar", "w", zipfile.ZIP_DEFLATED) as jar:
        jar.writestr("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n\r\n")
        jar.write(classes / "Main.class", "Main.class")


def pack(launcher, jar, output_path, main="Main", directives=None):
    command = [PACK, "--launcher", launcher, "--jar", jar, "--main", main, "-o", output_path]
    if directives is not None:
        command[5:5] = ["--directives", directives]
    run(command, stdout=subprocess.DEVNULL)


def java_home():
    java = Path(shutil.which("java")).resolve()
    return java.parents[1]


def filler_jar(path, index, entries=8):
    """A small jar of resources in a package of its own."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as jar:
        jar.writestr("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n\r\n")
        for entry in range(entries):
            jar.writestr(f"filler{index:04}/resource{entry}.txt", f"jar {index} entry {entry}\n")


def listed_order(directory, suffix=".jar"):
    """The directory's entries in the order in which "addjars" puts them on the
    class path: sorted by the bytes of their names."""
    names = sorted((name for name in os.listdir(directory) if name.endswith(suffix)),
                   key=os.fsencode)
    return [directory / name for name in names]


# ---------------------------------------------------------------- machine

def machine_description():
    cpu = "unknown CPU"
    with open("/proc/cpuinfo") as info:
        for line in info:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo") as info:
        total_kib = int(info.readline().split()[1])
    return f"{os.cpu_count()} cores ({output(['nproc']).strip()} usable), {cpu}, " \
           f"{total_kib / 1024 / 1024:.1f} GiB memory"


# ---------------------------------------------------------------- parts

def minimal_launcher_line(class_path, java_command, packed, packed_class_path, runs, env):
    """The floor: the smallest JNI launcher against the same java -cp; then
    what the launcher's lookup of the file association class costs it, and
    what the launcher costs beyond both."""
    libjvm = java_home() / "lib" / "server" / "libjvm.so"
    minimal = [WORK / "minijni", libjvm, class_path, "Main"]
    floor = paired(minimal, java_command, runs, 3, env=env)
    rss = statistics.median(floor.rss(floor.a)) - statistics.median(floor.rss(floor.b))
    say(f"    reference: bench/minijni.c (dlopen, JNI_CreateJavaVM, main; nothing else) "
        f"against java -cp: {floor.summary()}, peak RSS {rss / 1024:+.2f} MiB")
    # Before main the launcher looks up the file association class, so as to
    # register its natives; for an application without it the class path is
    # searched once more and the miss raises an exception.
    same_path = [WORK / "minijni", libjvm, packed_class_path, "Main"]
    probe = paired(same_path + ["probe"], same_path, runs, 3, env=env)
    say(f"    the launcher's lookup of the (absent) file association class before main, "
        f"in minijni against without: {probe.summary()}")
    # Everything else the launcher does (its directives, the option list, the
    # exit hook, the String[] of arguments) against minijni doing the same
    # lookup on the same class path.
    rest = paired([packed], same_path + ["probe"], runs, 3, env=env)
    say(f"    the launcher against minijni with that lookup, same class path: {rest.summary()}")


def part_hello(runs, env):
    say("1. Hello world: packed single file (A) against `java -cp app.jar Main` (B)")
    directory = WORK / "hello"
    directory.mkdir(exist_ok=True)
    packed = directory / "hello"
    pack(LINUX_LAUNCHER, WORK / "app.jar", packed)
    java = java_home() / "bin" / "java"
    a = [packed]
    b = [java, "-cp", WORK / "app.jar", "Main"]
    pairs = paired(a, b, runs, 3, env=env)
    time_table([("A tovalin (packed)", pairs.wall(pairs.a), pairs.rss(pairs.a)),
                ("B java -cp", pairs.wall(pairs.b), pairs.rss(pairs.b))])
    ratio_lines(pairs, TARGET_RATIO_HELLO, "1. hello world, wall time tovalin/java")
    rss_a = statistics.median(pairs.rss(pairs.a))
    rss_b = statistics.median(pairs.rss(pairs.b))
    extra = rss_a - rss_b
    say(f"    peak RSS A - B: {extra / 1024:+.2f} MiB (medians {rss_a:.0f} and {rss_b:.0f} KiB)"
        f"  target <= +{TARGET_RSS_EXTRA_KIB / 1024} MiB: {verdict(extra <= TARGET_RSS_EXTRA_KIB)}")
    record("1. hello world, peak RSS tovalin - java", f"{extra / 1024:+.2f} MiB",
           f"<= +{TARGET_RSS_EXTRA_KIB / 1024} MiB",
           extra <= TARGET_RSS_EXTRA_KIB)

    # The same peak RSS as GNU time reports it, once each.
    shown = []
    for command in (a, b):
        done = run(["/usr/bin/time", "-f", "%M"] + command, capture_output=True, text=True,
                   env=env)
        shown.append(done.stderr.strip().splitlines()[-1])
    say(f"    /usr/bin/time -f %M, one run each: A {shown[0]} KiB, B {shown[1]} KiB")

    minimal_launcher_line(WORK / "app.jar", b, packed, packed, runs, env)
    manifest_line(runs, env)

    # hyperfine, for comparison: all runs of A, then all of B (not paired).
    hyperfine = shutil.which("hyperfine")
    if hyperfine:
        report = WORK / "hyperfine.json"
        run([hyperfine, "-N", "--style", "none", "--warmup", "3", "--runs", str(max(10, runs // 2)),
             "--export-json", report, " ".join(map(str, a)), " ".join(map(str, b))],
            stdout=subprocess.DEVNULL, env=env)
        results = json.loads(report.read_text())["results"]
        medians = [result["median"] for result in results]
        say(f"    hyperfine, unpaired (every A, then every B): medians {medians[0] * 1e3:.1f} and "
            f"{medians[1] * 1e3:.1f} ms, ratio {medians[0] / medians[1]:.3f}")


def manifest_line(runs, env):
    """The same jar packed without --main (A: the runtime's LauncherHelper
    reads the manifest, as java -jar does) and with it (B: main called
    directly), on each runtime the tests use."""
    jar = WORK / "app-main.jar"
    with zipfile.ZipFile(jar, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nMain-Class: Main\r\n\r\n")
        archive.write(WORK / "classes" / "Main.class", "Main.class")
    directory = WORK / "manifest"
    directory.mkdir(exist_ok=True)
    from_manifest, from_directive = directory / "from-manifest", directory / "from-directive"
    run([PACK, "--launcher", LINUX_LAUNCHER, "--jar", jar, "-o", from_manifest])
    pack(LINUX_LAUNCHER, jar, from_directive)
    for home in (java_home(), Path("/usr/lib/jvm/temurin-25-jdk-amd64")):
        if not (home / "lib" / "server" / "libjvm.so").exists():
            continue
        pairs = paired([from_manifest], [from_directive], runs, 3,
                       env={**env, "JAVA_HOME": str(home)})
        say(f"    main class from the manifest (LauncherHelper) / from --main, {home.name}: "
            f"{pairs.summary()}")


def part_jars(runs, env):
    say("2. 200 jars of an \"addjars\" directory, main class in the last one: packed file (A)")
    say("   against `java -cp` with the same class path (B)")
    directory = WORK / "jars"
    if directory.exists():
        shutil.rmtree(directory)
    lib = directory / "lib"
    lib.mkdir(parents=True)
    for index in range(200):
        filler_jar(lib / f"lib{index:03}.jar", index)
    jars = listed_order(lib)
    # The launcher takes the jars in the order of their names: the last of them
    # gets the main class.
    with zipfile.ZipFile(jars[-1], "a") as jar:
        jar.write(WORK / "classes" / "Main.class", "Main.class")
    base = directory / "base.jar"
    filler_jar(base, 9999, entries=1)
    directives = directory / "directives.txt"
    directives.write_text("addjars lib\n")
    packed = directory / "app"
    pack(LINUX_LAUNCHER, base, packed, directives=directives)

    # The class path the launcher builds, as its +DEBUG line shows it.
    trace = output([packed, "+DEBUG"], env=env)
    found = re.search(r"-Djava\.class\.path=(.*?) -Dtovalin\.executable\.path=", trace)
    if found is None:
        raise SystemExit("bench: no class path in the launcher's +DEBUG line")
    entries = found.group(1).split(":")
    if entries[1:] != [str(jar) for jar in jars]:
        raise SystemExit("bench: the launcher's class path is not in the order of the names")
    class_path = ":".join([str(base)] + entries[1:])

    java = java_home() / "bin" / "java"
    java_command = [java, "-cp", class_path, "Main"]
    pairs = paired([packed], java_command, runs, 3, env=env)
    time_table([("A tovalin (packed, addjars)", pairs.wall(pairs.a), pairs.rss(pairs.a)),
                ("B java -cp <201 jars>", pairs.wall(pairs.b), pairs.rss(pairs.b))])
    ratio_lines(pairs, TARGET_RATIO_JARS, "2. 200 jars, wall time tovalin/java")
    rss_extra = statistics.median(pairs.rss(pairs.a)) - statistics.median(pairs.rss(pairs.b))
    say(f"    peak RSS A - B: {rss_extra / 1024:+.2f} MiB")
    minimal_launcher_line(class_path, java_command, packed, ":".join(entries), runs, env)


def launch_fixture(directory, lines, jar_count, big_jar):
    """A packed 50 MB application whose directives have `lines` lines (javapath
    naming the stub runtime, includedir of 20 files, addjars of `jar_count`
    jars, then vmparam, addpath, addparam and comment lines), mainclass last."""
    if directory.exists():
        shutil.rmtree(directory)
    (directory / "conf.d").mkdir(parents=True)
    (directory / "lib").mkdir()
    shutil.copy(WORK / "libstubjvm.so", directory / "libstubjvm.so")
    for index in range(20):
        (directory / "conf.d" / f"{index:02}.config").write_text(
            "".join(f"vmparam -Dconf.{index}.{key}=value\n" for key in range(5)))
    empty_jar = b"PK\x05\x06" + bytes(18)  # only listed, never opened
    for index in range(jar_count):
        (directory / "lib" / f"lib{index:04}.jar").write_bytes(empty_jar)
    text = ["javapath libstubjvm.so", "includedir conf.d", "addjars lib"]
    kinds = ["vmparam -Dbench.p{0}=value{0}", "addpath extra/e{0}.jar", "addparam arg{0}",
             "# comment {0}"]
    while len(text) < lines - 1:  # the pack tool adds "mainclass"
        text.append(kinds[len(text) % len(kinds)].format(len(text)))
    (directory / "directives.txt").write_text("\n".join(text) + "\n")
    pack(LINUX_LAUNCHER, big_jar, directory / "app", directives=directory / "directives.txt")
    return directory / "app"


def splash_line(runs, env, directory):
    """What a packed file without a splash image pays for looking: before the
    VM the launcher reads the packed jar's manifest for SplashScreen-Image.
    The same hello world, packed, against its jar beside a copy of the
    launcher with a .config file (which reads no archive at all): the
    difference bounds the archive's directives and the manifest together."""
    if directory.exists():
        shutil.rmtree(directory)
    directory.mkdir(parents=True)
    shutil.copy(WORK / "libstubjvm.so", directory / "libstubjvm.so")
    jar = directory / "hello.jar"
    with zipfile.ZipFile(jar, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n"
                         "Created-By: bench\r\nMain-Class: Main\r\n\r\n")
        archive.write(WORK / "classes" / "Main.class", "Main.class")
    (directory / "directives.txt").write_text("javapath libstubjvm.so\n")
    pack(LINUX_LAUNCHER, jar, directory / "packed", directives=directory / "directives.txt")
    configured = directory / "configured"
    shutil.copyfile(LINUX_LAUNCHER, configured)
    configured.chmod(0o755)
    (directory / "configured.config").write_text(
        "javapath libstubjvm.so\naddpath hello.jar\nmainclass Main\n")
    pairs = paired([directory / "packed"], [configured], runs, 20, mode="stamp", env=env)
    extra = statistics.median(pairs.stamp_differences())
    low, _, high = quartiles(pairs.stamp_differences())
    say("    a packed hello world (no splash image: its manifest is read for one) against the")
    say(f"    same jar beside a .config file: {extra / 1e3:+.0f} us to JNI_CreateJavaVM "
        f"(p25-p75 {low / 1e3:.0f} to {high / 1e3:.0f} us)")
    shutil.rmtree(directory)


def part_launcher(runs, env):
    say("3. The launcher's own time, from process start to its call of JNI_CreateJavaVM")
    say("   Method: the harness reads CLOCK_MONOTONIC just before posix_spawn; the runtime")
    say("   library named by javapath is a stub (bench/stubjvm.c) whose JNI_CreateJavaVM")
    say("   writes CLOCK_MONOTONIC at its entry and exits. The same is done, in alternate")
    say("   runs, for a C program that writes the time at the start of main (bench/stamp.c);")
    say("   the median over the pairs of the difference is the launcher's own time: spawn,")
    say("   exec and the start of any process cancel out, what the launcher adds remains")
    say("   (its shared libraries, argv, finding and reading the directives, the directory")
    say("   listings, the option list, loading the runtime library).")
    big_jar = WORK / "app50.jar"
    if not big_jar.exists() or big_jar.stat().st_size < 50 * 1000 * 1000:
        generator = random.Random(6)
        with zipfile.ZipFile(big_jar, "w", zipfile.ZIP_STORED) as jar:
            jar.writestr("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n\r\n")
            jar.write(WORK / "classes" / "Main.class", "Main.class")
            for index in range(50):
                jar.writestr(f"data/blob{index:02}.bin", generator.randbytes(1000 * 1000))
    launch = WORK / "launch"
    app = launch_fixture(launch / "main", 100, 200, big_jar)
    say(f"   The application: {app.stat().st_size / 1e6:.1f} MB, 100 directive lines, "
        "includedir of 20 files (5 lines each), addjars of 200 jars.")
    pairs = paired([app], [WORK / "stamp"], runs, 20, mode="stamp", env=env)
    time_table([("A launcher to JNI_CreateJavaVM", pairs.stamp(pairs.a), None),
                ("B trivial program to main", pairs.stamp(pairs.b), None),
                ("A - B, per pair", pairs.stamp_differences(), None)], unit=us, unit_name="us")
    own = statistics.median(pairs.stamp_differences())
    say(f"    launcher's own time: {own / 1e3:.0f} us  target <= {TARGET_LAUNCHER_US} us: "
        f"{verdict(own <= TARGET_LAUNCHER_US * 1000)}")
    cxx = paired([WORK / "stamp-cxx"], [WORK / "stamp"], runs, 20, mode="stamp", env=env)
    shared = statistics.median(cxx.stamp_differences())
    say(f"    of which loading libstdc++ (the same program as C++, against C): {shared / 1e3:.0f} us;"
        " libjvm.so")
    say("    needs libstdc++ too, so a real launch loads it once either way")
    record("3. launcher's own time (50 MB, 100 lines, 20 files, 200 jars)", f"{own / 1e3:.0f} us",
           f"<= {TARGET_LAUNCHER_US} us", own <= TARGET_LAUNCHER_US * 1000)
    shutil.rmtree(launch / "main")
    splash_line(runs, env, launch / "splash")

    say("   Growth: the launcher's own time in us (median of pair differences) by directive")
    say("   lines (rows) and jars in the addjars directory (columns); includedir of 20 files")
    counts = (10, 100, 1000)
    say("    " + f"{'lines':>8}" + "".join(f"{str(jars) + ' jars':>12}" for jars in counts))
    for lines in counts:
        cells = []
        for jars in counts:
            app = launch_fixture(launch / "grid", lines, jars, big_jar)
            grid = paired([app], [WORK / "stamp"], max(40, runs // 2), 10, mode="stamp", env=env)
            cells.append(statistics.median(grid.stamp_differences()))
        say("    " + f"{lines:>8}" + "".join(f"{cell / 1e3:>12.0f}" for cell in cells))
    shutil.rmtree(launch)


def wine_processor():
    """The processor the Wine runs share: the last one this process may use."""
    return max(os.sched_getaffinity(0))


def part_wine(runs, env):
    say("4. win64 edition under wine64 with the stand-in runtime (A) against a trivial")
    say("   Windows console program (B); private WINEPREFIX, one resident wineserver, it and")
    say(f"   the runs on processor {wine_processor()} alone, /dev/null for standard input,"
        f" output and error, {WINE_PAUSE_MS} ms")
    say("   of rest before each run (started at once after another, a Wine process stalls for")
    say("   some 50 ms now and then)")
    if not WINE.exists() or not STANDIN.exists() or not WIN64_LAUNCHER.exists():
        say("    skipped: wine64, the win64 edition or the stand-in runtime is missing")
        return
    directory = WORK / "wine"
    directory.mkdir(exist_ok=True)
    mingw = "x86_64-w64-mingw32-gcc"
    run([mingw, "-O2", "-s", "-o", directory / "trivial.exe", BENCH / "trivial.c"])
    run([mingw, "-O2", "-s", "-o", directory / "loadlib.exe", BENCH / "loadlib.c"])
    run([mingw, "-O2", "-s", "-shared", "-o", directory / "winstub.dll", BENCH / "winstub.c"])
    (directory / "stub.txt").write_text("javapath winstub.dll\n")
    pack(WIN64_LAUNCHER, WORK / "app.jar", directory / "stub.exe", directives=directory / "stub.txt")
    # Stripped, as a Java runtime's jvm.dll ships.
    run(["x86_64-w64-mingw32-strip", "-o", directory / "standin.dll", STANDIN])
    (directory / "directives.txt").write_text("javapath standin.dll\n")
    packed = directory / "hello.exe"
    pack(WIN64_LAUNCHER, WORK / "app.jar", packed, directives=directory / "directives.txt")
    script = directory / "program.txt"
    script.write_text(f"class Main\nmethod Main main {MAIN_SIGNATURE}\nstep return\n")

    wine_env = dict(env)
    wine_env.update({"WINEPREFIX": str(WORK / "wineprefix"), "WINEDEBUG": "-all",
                     "TOVALIN_STANDIN_SCRIPT": "Z:" + str(script).replace("/", "\\")})
    wine_env.pop("DISPLAY", None)
    wine_env.pop("TOVALIN_STANDIN_LOG", None)
    wineserver = shutil.which("wineserver") or "/usr/lib/wine/wineserver64"
    quiet = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL,
             "stderr": subprocess.DEVNULL, "env": wine_env}
    (WORK / "wineprefix").mkdir(exist_ok=True)
    # Exits with 2 when a server of this prefix runs already; that one serves.
    # The wineserver and every Wine process on one processor: a Wine process
    # talks to the server at each step, and whether the two meet on one
    # processor or wake each other across two varied from run to run, which
    # doubled the spread of the pairs' ratios.
    cpu = str(wine_processor())
    run(["taskset", "-c", cpu, wineserver, "-p"], check=False, **quiet)
    try:
        run([WINE, "wineboot", "-i"], timeout=600, check=False, **quiet)
        run([WINE, "cmd", "/c", "exit"], timeout=120, check=False, **quiet)
        status = run([WINE, packed], check=False, **quiet).returncode
        if status != 0:
            raise SystemExit(f"bench: the win64 launcher exited with {status} under Wine")
        trivial = [WINE, directory / "trivial.exe"]
        pairs = paired([WINE, packed], trivial, runs, 3, env=wine_env, pause_ms=WINE_PAUSE_MS,
                       cpu=cpu)
        time_table([("A tovalin.exe (win64, packed)", pairs.wall(pairs.a), pairs.rss(pairs.a)),
                    ("B trivial.exe", pairs.wall(pairs.b), pairs.rss(pairs.b))])
        ratio_lines(pairs, TARGET_RATIO_WINE, "4. win64 under Wine, tovalin/trivial program")
        say("    what the difference is made of, each against trivial.exe the same way:")
        loadlib = [WINE, directory / "loadlib.exe"]
        parts = [("trivial.exe itself (noise check)", trivial, trivial),
                 ("loadlib.exe winstub.dll (loading a DLL that does nothing)",
                  loadlib + ["winstub.dll"], trivial),
                 ("loadlib.exe standin.dll (loading the stand-in only)",
                  loadlib + ["standin.dll"], trivial),
                 ("tovalin.exe with a runtime that exits at once", [WINE, directory / "stub.exe"],
                  trivial),
                 ("the same against loadlib.exe winstub.dll (the launcher's own part)",
                  [WINE, directory / "stub.exe"], loadlib + ["winstub.dll"])]
        for label, command, reference in parts:
            other = paired(command, reference, runs, 3, env=wine_env, pause_ms=WINE_PAUSE_MS,
                           cpu=cpu)
            q1, q2, q3 = quartiles(other.ratios())
            difference = statistics.median(
                [a - b for a, b in zip(other.wall(other.a), other.wall(other.b))])
            say(f"      {label:68} ratio {q2:.3f}, {difference / 1e6:+.2f} ms")
    finally:
        run([wineserver, "-k"], check=False, **quiet)


def section_sizes(objdump, path):
    sizes = {}
    for line in output([objdump, "-h", path]).splitlines():
        fields = line.split()
        if len(fields) >= 3 and fields[0].isdigit():
            sizes[fields[1]] = int(fields[2], 16)
    return sizes


def win32_composition():
    """Relinks dist/win32/tovalin.exe's objects with a link map and sums the
    map's input sections by where they came from."""
    build = BUILD / "win32"
    try:
        commands = output(["ninja", "-C", build, "-t", "commands", "tovalin.exe"]).splitlines()
    except (subprocess.CalledProcessError, FileNotFoundError):
        return None
    # ninja shows the link as ": && <command> && :".
    link = re.sub(r"^:\s*&&\s*|\s*&&\s*:$", "", commands[-1].strip())
    target = WORK / "size"
    target.mkdir(exist_ok=True)
    link = re.sub(r"-o tovalin\.exe", f"-o {target / 'tovalin.exe'}", link)
    link = re.sub(r"-Wl,--out-implib,\S+", "", link)
    link += f" -Wl,-Map={target / 'tovalin.map'}"
    if run(["sh", "-c", link], cwd=build, check=False).returncode != 0:
        return None
    sections = (".text", ".rdata", ".eh_frame", ".data", ".idata", ".reloc")
    origins = {}
    objects = {}
    current = None
    pending = None
    started = False
    for line in (target / "tovalin.map").read_text(errors="replace").splitlines():
        if line.startswith("Linker script and memory map"):
            started = True
            continue
        if not started:
            continue
        output_section = re.match(r"^(\.\S+)", line)
        if output_section:
            current = output_section.group(1)
            continue
        fields = line.split()
        if len(fields) == 1 and line.startswith(" ."):
            pending = fields[0]
            continue
        if line.startswith(" .") and len(fields) >= 4:
            fields = fields[1:]
        elif not (pending and line.startswith("  ") and len(fields) >= 3):
            pending = None
            continue
        pending = None
        if current not in sections or not fields[0].startswith("0x"):
            continue
        try:
            size = int(fields[1], 16)
        except ValueError:
            continue
        source = " ".join(fields[2:])
        if current in sections[:4]:
            member = re.sub(r".*/", "", source)
            objects[member] = objects.get(member, 0) + size
        # With link-time optimisation the launcher's own objects become the
        # linker's ltrans objects.
        if "CMakeFiles" in source or "libtovalin_core" in source or ".ltrans" in source:
            origin = "tovalin's own code"
        elif "libstdc++" in source or "libsupc++" in source:
            origin = "libstdc++ (new/delete, exceptions, RTTI)"
        elif "libgcc" in source:
            origin = "libgcc (DWARF unwinder, thread helpers)"
        elif re.search(r"lib(mingw32|mingwex|msvcrt|moldname)\.a|crt\w*\.o", source):
            origin = "MinGW C runtime (startup, printf, TLS)"
        else:
            origin = "import stubs and other"
        key = (origin, current)
        origins[key] = origins.get(key, 0) + size
    return origins, sections, objects


def part_sizes():
    say("5. Size of each executable in dist/, stripped")
    files = [DIST / "linux-x64" / "tovalin", DIST / "linux-x64" / "tovalin-pack",
             DIST / "win32" / "tovalin.exe", DIST / "win32" / "tovalinw.exe",
             DIST / "win64" / "tovalin.exe", DIST / "win64" / "tovalinw.exe",
             DIST / "win64" / "tovalin-pack.exe"]
    strippers = {"linux-x64": "strip", "win32": "i686-w64-mingw32-strip",
                 "win64": "x86_64-w64-mingw32-strip"}
    target = WORK / "size"
    target.mkdir(parents=True, exist_ok=True)
    say(f"    {'file':28} {'bytes':>9} {'KiB':>8} {'stripped':>9} {'KiB':>8}")
    for path in files:
        if not path.exists():
            say(f"    {str(path.relative_to(ROOT)):28} missing")
            continue
        copy = target / (path.parent.name + "-" + path.name)
        run([strippers[path.parent.name], "--strip-all", "-o", copy, path])
        size, stripped = path.stat().st_size, copy.stat().st_size
        say(f"    {str(path.relative_to(ROOT)):28} {size:>9} {size / 1024:>8.1f} {stripped:>9} "
            f"{stripped / 1024:>8.1f}")
        if path == DIST / "win32" / "tovalin.exe":
            win32 = stripped
    if (DIST / "win32" / "tovalin.exe").exists():
        say(f"    dist/win32/tovalin.exe: {win32} bytes = {win32 / 1024:.1f} KiB  "
            f"target <= {TARGET_WIN32_BYTES // 1024} KiB: "
            f"{verdict(win32 <= TARGET_WIN32_BYTES)}")
        record("5. dist/win32/tovalin.exe, stripped", f"{win32 / 1024:.1f} KiB",
               f"<= {TARGET_WIN32_BYTES // 1024} KiB",
               win32 <= TARGET_WIN32_BYTES)
        sizes = section_sizes("i686-w64-mingw32-objdump", DIST / "win32" / "tovalin.exe")
        say("    its sections (bytes): " + ", ".join(f"{name} {size}" for name, size in sizes.items()))
        say("    (each section is padded to 512 bytes in the file; PE headers 1024 bytes)")
        composition = win32_composition()
        if composition is not None:
            origins, sections, objects = composition
            shown = sections[:4]
            say("    what the main sections hold, by origin (bytes, from a link map):")
            say(f"    {'':44}" + "".join(f"{name:>10}" for name in shown) + f"{'total':>10}")
            for origin in sorted({origin for origin, _ in origins},
                                 key=lambda o: -sum(origins.get((o, s), 0) for s in shown)):
                cells = [origins.get((origin, name), 0) for name in shown]
                if sum(cells):
                    say(f"    {origin:44}" + "".join(f"{cell:>10}" for cell in cells) +
                        f"{sum(cells):>10}")
            largest = sorted(objects.items(), key=lambda item: -item[1])[:10]
            say("    the largest objects (bytes in these sections): " +
                ", ".join(f"{name} {size}" for name, size in largest))


# ---------------------------------------------------------------- main

def cache_app(directory, name, home, jar, main, cached, extra=()):
    """A copy of the launcher with its directive file: the runtime, the jar,
    the main class, `extra` directives and, when `cached`, "startupcache on"."""
    directory.mkdir(parents=True, exist_ok=True)
    exe = directory / name
    shutil.copyfile(LINUX_LAUNCHER, exe)
    exe.chmod(0o755)
    lines = [f"javapath {home / 'lib' / 'server' / 'libjvm.so'}", f"addpath {jar}",
             f"mainclass {main}"] + list(extra) + (["startupcache on"] if cached else [])
    (directory / f"{name}.config").write_text("\n".join(lines) + "\n")
    return exe


def cache_ready(exe, env, timeout=120, cwd=None):
    """Starts `exe` until a start uses its archive (on Java 25 the archive is
    assembled in the background after the recording start); its path."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        shown = run([exe, "+DEBUG"], capture_output=True, text=True, env=env, cwd=cwd).stdout
        for line in shown.splitlines():
            if line.startswith("Startup cache: using "):
                return Path(line[len("Startup cache: using "):])
        time.sleep(0.5)
    raise SystemExit(f"bench: {exe} did not use an archive within {timeout} s")


def part_cache(runs, env):
    say("6. Startup cache: a small program (streams, records, a regex) from the archive")
    directory = WORK / "cache"
    if directory.exists():
        shutil.rmtree(directory)
    classes = directory / "classes"
    run(["javac", "--release", "17", "-d", classes, BENCH / "Small.java"])
    jar = directory / "small.jar"
    with zipfile.ZipFile(jar, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n\r\n")
        for path in sorted(classes.rglob("*.class")):
            archive.write(path, str(path.relative_to(classes)))
    for version, home in CACHE_RUNTIMES.items():
        if not (home / "lib" / "server" / "libjvm.so").exists():
            say(f"    Java {version}: {home} is not installed, skipped")
            continue
        folder = directory / f"xdg-{version}"
        cache_env = dict(env, XDG_CACHE_HOME=str(folder))
        apps = directory / f"java{version}"
        cached = cache_app(apps, "cached", home, jar, "Small", True)
        plain = cache_app(apps, "plain", home, jar, "Small", False)
        java = [home / "bin" / "java", "-cp", jar, "Small"]
        say(f"    Java {version} ({'AOT cache' if version >= 25 else 'dynamic archive'}):")

        # The recording start, each from an empty cache folder, against a
        # plain start. On Java 25 a second VM assembles the cache in the
        # background after it: the pause lets that finish outside the timing.
        wipe = f"rm -rf '{folder}' && exec "
        recording = paired(["sh", "-c", wipe + f"'{cached}'"], ["sh", "-c", wipe + f"'{plain}'"],
                           max(5, runs // 10), 1, env=cache_env,
                           pause_ms=3000 if version >= 25 else 0)
        say(f"      recording start against a plain start: {recording.summary()}")
        record(f"6. Java {version}: recording start / plain start",
               f"{statistics.median(recording.ratios()):.3f}", "(report)", True)

        archive = cache_ready(cached, cache_env)
        size = archive.stat().st_size
        say(f"      archive: {archive.name}, {size / 1024 / 1024:.1f} MiB")
        record(f"6. Java {version}: archive size", f"{size / 1024 / 1024:.1f} MiB", "(report)",
               True)
        against_plain = paired([cached], [plain], runs, 3, env=cache_env)
        say(f"      from the archive against without it: {against_plain.summary()}")
        record(f"6. Java {version}: small program, cached / uncached",
               f"{statistics.median(against_plain.ratios()):.3f}", "(report)", True)
        against_java = paired([cached], java, runs, 3, env=cache_env)
        if version >= 25:
            say(f"      from the archive against java -cp: {against_java.summary()}")
            ratio_lines(against_java, TARGET_RATIO_CACHED_25,
                        f"6. Java {version}: small program, cached / java -cp")
        else:
            say(f"      from the archive against java -cp: {against_java.summary()}")
            record(f"6. Java {version}: small program, cached / java -cp",
                   f"{statistics.median(against_java.ratios()):.3f}", "(report)", True)

        # The file association class: the archive's stamp notes that the
        # recording start did not find it, so later starts do not look. Another
        # copy whose note says it was found looks, as every start did before.
        looking = cache_app(apps, "looking", home, jar, "Small", True)
        stamp = cache_ready(looking, cache_env).with_suffix(".stamp")
        stamp.write_text(stamp.read_text().replace(" absent", " present"))
        lookup = paired([cached], [looking], runs, 3, env=cache_env)
        say(f"      without the lookup of the absent file association class, against with it: "
            f"{lookup.summary()}")
    part_cache_maven(max(10, runs // 4), env)
    say("    Groovy (`groovy -e` packed with its jars) is not measured: Debian's groovy package and")
    say("    its dependencies are not installed by scripts/setup.sh.")


MAVEN_HOME = Path("/usr/share/maven")


def part_cache_maven(runs, env):
    """`mvn validate` of a one-module project, offline, with every jar of
    Debian's Maven on the class path, from the archive against without it
    and against `java -cp`."""
    boot = MAVEN_HOME / "boot" / "plexus-classworlds-2.x.jar"
    if not boot.exists():
        say(f"    Maven: {MAVEN_HOME} is not installed, skipped")
        return
    directory = WORK / "cache" / "maven"
    directory.mkdir(parents=True, exist_ok=True)
    (directory / "pom.xml").write_text(
        '<project xmlns="http://maven.apache.org/POM/4.0.0"><modelVersion>4.0.0</modelVersion>'
        "<groupId>bench</groupId><artifactId>bench</artifactId><version>1</version>"
        "<packaging>pom</packaging></project>\n")
    properties = [f"-Dmaven.home={MAVEN_HOME}", f"-Dmaven.multiModuleProjectDirectory={directory}"]
    arguments = ["-o", "-q", "validate"]
    extra = [f"addjars {MAVEN_HOME / 'lib'}"] + [f"vmparam {p}" for p in properties] + \
        [f"addparam {a}" for a in arguments]
    main = "org.apache.maven.cli.MavenCli"
    for version, home in CACHE_RUNTIMES.items():
        if not (home / "lib" / "server" / "libjvm.so").exists():
            continue
        folder = directory / f"xdg-{version}"
        cache_env = dict(env, XDG_CACHE_HOME=str(folder))
        apps = directory / f"java{version}"
        cached = cache_app(apps, "cached", home, boot, main, True, extra)
        plain = cache_app(apps, "plain", home, boot, main, False, extra)
        class_path = ":".join([str(boot)] + [str(p) for p in sorted((MAVEN_HOME / "lib").glob("*.jar"))])
        java = [home / "bin" / "java", "-cp", class_path] + properties + [main] + arguments
        say(f"    Maven `mvn validate`, all its jars on the class path, Java {version}:")
        run([cached], env=cache_env, cwd=directory, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        archive = cache_ready(cached, cache_env, cwd=directory)
        say(f"      archive: {archive.stat().st_size / 1024 / 1024:.1f} MiB")
        against_plain = paired([cached], [plain], runs, 2, env=cache_env, cwd=directory)
        say(f"      from the archive against without it: {against_plain.summary()}")
        against_java = paired([cached], java, runs, 2, env=cache_env, cwd=directory)
        say(f"      from the archive against java -cp: {against_java.summary()}")
        if version >= 25:
            ratio_lines(against_java, TARGET_RATIO_MAVEN_CACHED_JAVA,
                        f"6. Java {version}: mvn validate, cached / java -cp")
        else:
            ratio_lines(against_plain, TARGET_RATIO_MAVEN_CACHED_PLAIN,
                        f"6. Java {version}: mvn validate, cached / uncached")


def folder_mib(folder):
    """The size of a folder's files, in MiB."""
    return sum(p.stat().st_size for p in folder.rglob("*") if p.is_file() and not p.is_symlink()) \
        / 1024 / 1024


def small_jar(directory, source, name):
    classes = directory / f"{name}-classes"
    run(["javac", "--release", "17", "-d", classes, BENCH / source])
    jar = directory / f"{name}.jar"
    with zipfile.ZipFile(jar, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n\r\n")
        for path in sorted(classes.rglob("*.class")):
            archive.write(path, str(path.relative_to(classes)))
    return jar


def bundle(folder, jar, main, *options):
    if folder.exists():
        shutil.rmtree(folder)
    made = run([PACK, "--bundle", folder, "--jar", jar, "--main", main] + list(options),
               capture_output=True, text=True)
    if made.stderr:
        say("      " + made.stderr.strip())
    return folder


def part_bundles(runs, env):
    say("7. Bundles: size on disk, and the first start with a shipped archive")
    directory = WORK / "bundles"
    if directory.exists():
        shutil.rmtree(directory)
    directory.mkdir(parents=True)
    small = small_jar(directory, "Small.java", "small")
    swing = small_jar(directory, "SwingApp.java", "swing")
    say(f"    {'runtime':10} {'program':28} {'bundle':>10} {'runtime':>10} {'CDS archive':>12} "
        f"{'modules'}")
    for version, home in CACHE_RUNTIMES.items():
        if not (home / "bin" / "jlink").exists():
            say(f"    Java {version}: {home} is not installed, skipped")
            continue
        for jar, main, what in ((small, "Small", "java.base only (Small)"),
                                (swing, "SwingApp", "Swing (SwingApp)")):
            folder = bundle(directory / f"{main}-{version}", jar, main, "--runtime", home)
            release = (folder / "runtime" / "release").read_text()
            modules = re.search(r'MODULES="([^"]*)"', release).group(1).split()
            cds = folder / "runtime" / "lib" / "server" / "classes.jsa"
            say(f"    Java {version:<5} {what:28} {folder_mib(folder):>6.1f} MiB "
                f"{folder_mib(folder / 'runtime'):>6.1f} MiB {cds.stat().st_size / 2**20:>8.1f} MiB "
                f"{len(modules)}: {' '.join(modules) if len(modules) < 6 else '...'}")
            record(f"7. Java {version}: bundle of a {what.split(' (')[0]} program",
                   f"{folder_mib(folder):.1f} MiB", "(report)", True)

    for version, home in CACHE_RUNTIMES.items():
        if not (home / "bin" / "jlink").exists():
            continue
        trained = bundle(directory / f"Trained-{version}", small, "Small", "--runtime", home,
                         "--startup-cache")
        shipped = sorted((trained / "lib").glob("*.aot")) + sorted((trained / "lib").glob("*.jsa"))
        if not shipped:
            say(f"    Java {version}: the bundle was not trained, skipped")
            continue
        # The same runtime, without the archive and without the directive.
        untrained = bundle(directory / f"Untrained-{version}", small, "Small", "--runtime-image",
                           trained / "runtime")
        cache_env = dict(env, XDG_CACHE_HOME=str(directory / f"xdg-{version}"))
        cache_env.pop("JAVA_HOME", None)
        java = [trained / "runtime" / "bin" / "java", "-cp", small, "Small"]
        say(f"    Java {version}: the bundle trained with --startup-cache ships "
            f"{shipped[0].name} ({shipped[0].stat().st_size / 2**20:.1f} MiB); every start is "
            f"a first one (nothing is recorded for the user)")
        against_java = paired([trained / f"Trained-{version}"], java, runs, 3, env=cache_env)
        say(f"      bundle with the shipped archive against java -cp, same runtime: "
            f"{against_java.summary()}")
        if version >= 25:
            ratio_lines(against_java, TARGET_RATIO_BUNDLE_25,
                        f"7. Java {version}: first start of a trained bundle / java -cp")
        else:
            record(f"7. Java {version}: first start of a trained bundle / java -cp",
                   f"{statistics.median(against_java.ratios()):.3f}", "(report)", True)
        against_plain = paired([trained / f"Trained-{version}"],
                               [untrained / f"Untrained-{version}"], runs, 3, env=cache_env)
        say(f"      against the same bundle without the archive: {against_plain.summary()}")
        record(f"7. Java {version}: trained bundle / the same without the archive",
               f"{statistics.median(against_plain.ratios()):.3f}", "(report)", True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="fewer runs")
    parser.add_argument("--parts", default="1,2,3,4,5,6,7")
    parser.add_argument("--max-load", type=float, default=None)
    options = parser.parse_args()
    parts = {int(part) for part in options.parts.split(",")}
    # The pairs' ratios spread by some +-5 % on a quiet two-core machine; 150
    # pairs put the median within about 1 %.
    runs = 15 if options.quick else 150

    for needed in (PACK, LINUX_LAUNCHER):
        if not needed.exists():
            raise SystemExit(f"bench: {needed} is missing (run make)")
    env = dict(os.environ)
    env["JAVA_HOME"] = str(java_home())
    env.update({"LANG": "C.UTF-8", "LC_ALL": "", "LC_MESSAGES": ""})

    compile_helpers()
    say(f"tovalin startup benchmark, {datetime.datetime.now().strftime('%Y-%m-%d %H:%M')}")
    say(f"machine: {machine_description()}")
    version = run([java_home() / "bin" / "java", "-version"], capture_output=True,
                  text=True).stderr.splitlines()[0]
    say(f"runtime: {java_home()} ({version})")
    say("Each comparison runs A and B by turns (A B B A A B ...); medians are over the runs,")
    say("ratios are the median over the pairs of A/B.")
    steps = [(1, part_hello, (runs, env)), (2, part_jars, (runs, env)),
             (3, part_launcher, (runs * 5, env)), (4, part_wine, (runs, env)),
             (5, part_sizes, ()), (6, part_cache, (runs // 3, env)),
             (7, part_bundles, (runs // 3, env))]
    run_parts(steps, parts, options.max_load)


if __name__ == "__main__":
    main()
