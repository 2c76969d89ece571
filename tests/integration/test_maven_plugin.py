"""The Maven plugin (tools/maven-plugin) as a user meets it: Debian's Maven,
offline, builds the sample project of tests/integration/maven/sample, one
dependency from Debian's repository, through the plugin of dist/maven-repo
(make maven-plugin). The linux-x64 executable runs on the real JDKs, the
win64 one under Wine on the stand-in runtime."""

import os
import shutil
import struct
import subprocess
from pathlib import Path

import pytest

from conftest import BUILD, DIST, ROOT, WINE, run_linux, winpath

SAMPLE = ROOT / "tests" / "integration" / "maven" / "sample"
SETTINGS = ROOT / "tools" / "maven-plugin" / "offline-settings.xml"
PLUGIN_REPOSITORY = DIST / "maven-repo"
PLUGIN = PLUGIN_REPOSITORY / "org" / "tovalin" / "tovalin-maven-plugin"
# Maven's local repository for these tests: filled from Debian's repository
# and the plugin's, never from ~/.m2 or a network.
LOCAL_REPOSITORY = BUILD / "maven-tests-repo"
PACK_TOOL = DIST / "linux-x64" / "tovalin-pack"
STANDIN = BUILD / "win64" / "standin.dll"
VERINFO = BUILD / "win64" / "verinfo.exe"
JDK_HOMES = {
    "jdk17": Path("/usr/lib/jvm/java-17-openjdk-amd64"),
    "jdk25": Path("/usr/lib/jvm/temurin-25-jdk-amd64"),
}
MAIN_SIGNATURE = "([Ljava/lang/String;)V"


@pytest.fixture(scope="module", autouse=True)
def fresh_plugin():
    if shutil.which("mvn") is None:
        pytest.skip("Maven is not installed")
    if not PLUGIN.is_dir():
        pytest.skip("the Maven plugin is not built (make maven-plugin)")
    # A release is never fetched again: drop the copy of an earlier build.
    shutil.rmtree(LOCAL_REPOSITORY / "org" / "tovalin", ignore_errors=True)


def maven(project, *arguments, env=None):
    """`mvn -o package` in `project` with the offline settings; returns the
    finished process, its output and errors together in stdout."""
    full_env = dict(os.environ)
    full_env.pop("MAVEN_OPTS", None)
    full_env.update(env or {})
    command = ["mvn", "-B", "-o", "-Dstyle.color=never", "-s", str(SETTINGS),
               f"-Dmaven.repo.local={LOCAL_REPOSITORY}", "-Daether.offline.protocols=file",
               f"-Dtovalin.repository={PLUGIN_REPOSITORY.as_uri()}", *arguments, "package"]
    done = subprocess.run(command, cwd=project, env=full_env, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=240)
    done.stdout = done.stdout.decode("utf-8", "replace")
    return done


def sample_copy(directory):
    project = Path(directory) / "sample"
    shutil.copytree(SAMPLE, project)
    return project


@pytest.fixture(scope="module")
def sample(tmp_path_factory):
    """The sample built once with the plugin's defaults: its target folder."""
    project = sample_copy(tmp_path_factory.mktemp("maven"))
    done = maven(project)
    assert done.returncode == 0, done.stdout
    return project / "target"


def fixed_file_version(path):
    """The file version of a PE file's VS_FIXEDFILEINFO."""
    data = Path(path).read_bytes()
    at = data.index(struct.pack("<I", 0xFEEF04BD))
    ms, ls = struct.unpack_from("<II", data, at + 8)
    return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"


# ---------------------------------------------------------------- linux-x64

def test_default_targets_and_dependencies_land_in_target(sample):
    assert (sample / "sample").is_file() and os.access(sample / "sample", os.X_OK)
    assert (sample / "sample.exe").is_file()
    assert sorted(p.name for p in (sample / "sample-lib").iterdir()) == ["commons-cli-1.5.0.jar"]
    # Java's own zip reader still reads the packed application.
    listing = subprocess.run(["jar", "tf", str(sample / "sample")], capture_output=True,
                             text=True, check=True).stdout.split()
    assert "com/example/sample/Main.class" in listing


def test_packed_directives_name_the_dependencies_and_the_pom_lines(sample):
    shown = subprocess.run([str(PACK_TOOL), "--show", str(sample / "sample")],
                           capture_output=True, text=True)
    assert shown.returncode == 0, shown.stderr
    lines = shown.stdout.splitlines()
    assert "addpath sample-lib/commons-cli-1.5.0.jar" in lines
    assert "vmparam -Dsample.note=packed" in lines


@pytest.mark.parametrize("jdk", sorted(JDK_HOMES))
def test_linux_executable_runs_beside_its_dependencies(sample, tmp_path, jdk):
    home = JDK_HOMES[jdk]
    if not home.is_dir():
        pytest.skip(f"{home} is not installed")
    version = "17" if jdk == "jdk17" else "25"
    # Started from elsewhere: the library folder resolves against the executable.
    result = run_linux(["-g", "hi"], cwd=tmp_path, env={"JAVA_HOME": str(home)},
                       launcher=sample / "sample")
    assert (result.status, result.stdout, result.stderr) == (
        0, f"hi on Java {version} (packed)\n", "")


LIBRARY_CASES = [
    # case, maven arguments, folder holding commons-cli (None: not copied)
    ("default", [], "target/sample-lib"),
    ("own-folder", ["-Dtovalin.libraryDirectory=target/deps"], "target/deps"),
    ("not-copied", ["-Dtovalin.copyDependencies=false"], None),
]


@pytest.mark.parametrize("case,arguments,folder", LIBRARY_CASES,
                         ids=[c[0] for c in LIBRARY_CASES])
def test_dependency_folder_or_none(tmp_path, case, arguments, folder):
    project = sample_copy(tmp_path)
    done = maven(project, "-Dtovalin.targets=linux-x64", *arguments)
    assert done.returncode == 0, done.stdout
    jars = sorted(p.relative_to(project).as_posix() for p in project.glob("target/*/*.jar"))
    result = run_linux([], launcher=project / "target" / "sample")
    if folder is None:
        assert jars == []
        # A user who does not copy them makes a single jar (shade) instead.
        assert result.status == 1 and "org/apache/commons/cli" in result.stderr, result
    else:
        assert jars == [f"{folder}/commons-cli-1.5.0.jar"]
        assert result.status == 0 and result.stdout.startswith("hello on Java "), result
    assert not (project / "target" / "sample.exe").exists()


def test_bounds_cache_and_directives_file_follow_the_dependencies(tmp_path):
    project = sample_copy(tmp_path)
    (project / "extra.txt").write_bytes(b"\xef\xbb\xbfvmparam -Dsample.extra=1\r\n")
    done = maven(project, "-Dtovalin.targets=linux-x64", "-Dtovalin.minVersion=17",
                 "-Dtovalin.maxVersion=25", "-Dtovalin.startupCache=true",
                 "-Dtovalin.directivesFile=extra.txt")
    assert done.returncode == 0, done.stdout
    shown = subprocess.run([str(PACK_TOOL), "--show", str(project / "target" / "sample")],
                           capture_output=True, text=True)
    directives = [line for line in shown.stdout.splitlines()
                  if line.split(" ")[0] != "mainclass"]
    assert directives == ["addpath sample-lib/commons-cli-1.5.0.jar", "minversion 17",
                          "maxversion 25", "startupcache on", "vmparam -Dsample.extra=1",
                          "vmparam -Dsample.note=packed"]


def readme_project(directory):
    """The complete project of the README's "From your build", with its
    plugin repository made this one, a main class and the icon it names."""
    text = (ROOT / "README.md").read_text(encoding="utf-8")
    section = text[text.index("\n## From your build\n"):]
    start = section.index("    <?xml")
    end = section.index("    </project>\n", start) + len("    </project>\n")
    pom = "".join(line[4:] + "\n" for line in section[start:end].splitlines())
    assert "file:///opt/tovalin/dist/maven-repo" in pom
    project = Path(directory) / "myapp"
    (project / "src" / "main" / "java" / "com" / "example" / "myapp").mkdir(parents=True)
    (project / "pom.xml").write_text(
        pom.replace("file:///opt/tovalin/dist/maven-repo", PLUGIN_REPOSITORY.as_uri()),
        encoding="utf-8")
    (project / "src" / "main" / "java" / "com" / "example" / "myapp" / "Main.java").write_text(
        "package com.example.myapp;\n"
        "public class Main {\n"
        "    public static void main(String[] args) {\n"
        "        System.out.println(new org.apache.commons.cli.Options().hasOption(\"x\")\n"
        "                + \" \" + System.getProperty(\"java.specification.version\"));\n"
        "    }\n"
        "}\n")
    # One 1x1 32-bit image.
    image = struct.pack("<IiiHHIIiiII", 40, 1, 2, 1, 32, 0, 0, 0, 0, 0, 0) + bytes(8)
    (project / "src" / "main" / "icons").mkdir(parents=True)
    (project / "src" / "main" / "icons" / "myapp.ico").write_bytes(
        struct.pack("<HHHBBBBHHII", 0, 1, 1, 1, 1, 0, 0, 1, 32, len(image), 22) + image)
    return project


def test_readme_project_builds_and_runs(tmp_path):
    project = readme_project(tmp_path)
    done = maven(project)
    assert done.returncode == 0, done.stdout
    target = project / "target"
    assert (target / "MyApp.exe").is_file()
    assert [p.name for p in (target / "MyApp-lib").iterdir()] == ["commons-cli-1.5.0.jar"]
    assert fixed_file_version(target / "MyApp.exe") == "1.4.2.0"
    result = run_linux([], launcher=target / "MyApp")
    assert result.status == 0 and result.stdout.startswith("false "), result
    assert int(result.stdout.split()[1]) >= 17


# ---------------------------------------------------------------- win64

def test_windows_executable_starts_with_its_dependencies(wine, tmp_path):
    if not STANDIN.exists():
        pytest.skip(f"{STANDIN} is not built")
    # The stand-in hosts a main class named in the directives only, not the
    # runtime's own start from a jar manifest.
    project = sample_copy(tmp_path)
    done = maven(project, "-Dtovalin.targets=win64-gui",
                 "-Dtovalin.mainClass=com.example.sample.Main")
    assert done.returncode == 0, done.stdout
    sample = project / "target"
    # A runtime home found through JAVA_HOME, whose library is the stand-in.
    home = tmp_path / "jdk"
    (home / "bin" / "server").mkdir(parents=True)
    shutil.copyfile(STANDIN, home / "bin" / "server" / "jvm.dll")
    script = tmp_path / "program.txt"
    script.write_text(f"class com/example/sample/Main\n"
                      f"method com/example/sample/Main main {MAIN_SIGNATURE}\n")
    log = tmp_path / "standin.log"
    result = wine.run(sample / "sample.exe", "-g hi", cwd=tmp_path,
                      env={"JAVA_HOME": winpath(home), "TOVALIN_STANDIN_SCRIPT": winpath(script),
                           "TOVALIN_STANDIN_LOG": winpath(log)})
    lines = log.read_bytes().decode("cp1252").splitlines() if log.exists() else []
    assert result.status == 0, (result, lines)
    class_path = [line for line in lines if " -Djava.class.path=" in line]
    assert len(class_path) == 1, lines
    entries = class_path[0].split("-Djava.class.path=", 1)[1].split(";")
    assert [e.lower() for e in entries] == [
        winpath(sample / "sample.exe").lower(),
        winpath(sample / "sample-lib" / "commons-cli-1.5.0.jar").lower()]
    assert any(line.endswith(" -Dsample.note=packed") for line in lines), lines
    assert "main com/example/sample/Main main args=2" in lines, lines


def test_windows_version_resource_shows_the_pom(wine, sample):
    if not VERINFO.exists():
        pytest.skip(f"{VERINFO} is not built")
    done = subprocess.run([WINE, str(VERINFO), winpath(sample / "sample.exe")], env=wine.env,
                          capture_output=True, timeout=90)
    assert done.returncode == 0, done
    lines = done.stdout.decode("utf-8").replace("\r\n", "\n").splitlines()
    strings = dict(line.split("=", 1) for line in lines[1:])
    assert lines[0] == "version 2.5.1.0"
    assert {key: strings.get(key) for key in (
        "FileVersion", "ProductVersion", "ProductName", "FileDescription", "CompanyName",
        "LegalCopyright", "OriginalFilename")} == {
        "FileVersion": "2.5.1.0", "ProductVersion": "2.5.1.0",
        "ProductName": "Caf\u00e9 Tools",
        "FileDescription": "Prints a greeting read by commons-cli.",
        "CompanyName": "Example Ltd",
        "LegalCopyright": "Copyright \u00a9 2019 Example Ltd",
        "OriginalFilename": "sample.exe"}


@pytest.mark.parametrize("revision,file_version", [
    ("7", "7.0.0.0"),
    ("1.2.3.4.5", "1.2.3.4"),
    ("3.0-beta-2", "3.0.0.0"),
    ("010.2.RELEASE", "10.2.0.0"),
])
def test_project_version_becomes_four_numbers(tmp_path, revision, file_version):
    project = sample_copy(tmp_path)
    done = maven(project, f"-Drevision={revision}", "-Dtovalin.targets=win64-gui")
    assert done.returncode == 0, done.stdout
    assert fixed_file_version(project / "target" / "sample.exe") == file_version


def test_console_and_gui_targets_of_one_platform_get_their_names(tmp_path):
    project = sample_copy(tmp_path)
    done = maven(project, "-Dtovalin.targets=win64,win64-gui,linux-x64")
    assert done.returncode == 0, done.stdout
    written = sorted(p.name for p in (project / "target").iterdir()
                     if p.name.startswith("sample") and p.is_file() and p.suffix != ".jar")
    assert written == ["sample", "sample-win64-gui.exe", "sample-win64.exe"]
    console, gui = (struct.unpack_from("<H", data, struct.unpack_from("<I", data, 0x3C)[0] + 92)[0]
                    for data in ((project / "target" / name).read_bytes()
                                 for name in ("sample-win64.exe", "sample-win64-gui.exe")))
    assert (console, gui) == (3, 2)  # IMAGE_SUBSYSTEM_WINDOWS_CUI, _GUI


# ---------------------------------------------------------------- failures

def tool_message_without_main_class(project, tmp_path):
    """What the pack tool itself says about the sample's jar without a main
    class: the build must fail with this."""
    jar = next((project / "target").glob("sample-*.jar"))
    done = subprocess.run([str(PACK_TOOL), "--target", "linux-x64", "--jar", str(jar),
                           "-o", str(tmp_path / "direct")], capture_output=True, text=True)
    assert done.returncode != 0 and done.stderr.strip(), done
    return done.stderr.strip().splitlines()[0]


FAILURE_CASES = [
    # case, maven arguments, environment, expected text in the build's output
    ("no-main-class", ["-Dsample.mainClass="], {}, "TOOL"),
    ("unknown-target", ["-Dtovalin.targets=win16"], {},
     'unknown target "win16"; the targets are win32, win32-gui, win64, win64-gui, linux-x64'),
    ("unsupported-host", [], {"MAVEN_OPTS": "-Dos.arch=aarch64"},
     "runs its pack tool on linux-x64 and win64 build hosts only; this host is Linux aarch64"),
    ("version-over-16-bits", ["-Drevision=2024.70000"], {},
     'the project version "2024.70000" has a number over 65535; set <appVersion> to four numbers'),
]


@pytest.mark.parametrize("case,arguments,env,expected", FAILURE_CASES,
                         ids=[c[0] for c in FAILURE_CASES])
def test_build_fails_with_the_reason(tmp_path, case, arguments, env, expected):
    project = sample_copy(tmp_path)
    done = maven(project, *arguments, env=env)
    assert done.returncode != 0, done.stdout
    assert "BUILD FAILURE" in done.stdout
    if expected == "TOOL":
        expected = tool_message_without_main_class(project, tmp_path)
    assert expected in done.stdout, done.stdout
    assert not (project / "target" / "sample").exists()
    assert not (project / "target" / "sample.exe").exists()
