package org.tovalin.maven;

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;

import org.apache.maven.plugin.MojoExecutionException;

/**
 * The pack tool the plugin carries for its build host: taken out of the
 * plugin's jar into the build folder, and run there.
 */
final class PackTool {
    static final String HOSTS = "linux-x64 and win64";

    private static final String RESOURCES = "org/tovalin/maven/tools/";

    private final Path program;

    private PackTool(Path program) {
        this.program = program;
    }

    /** The build host's platform as the tool names it, or null for another one. */
    static String hostPlatform(String osName, String osArch) {
        String os = osName.toLowerCase(Locale.ROOT);
        String arch = osArch.toLowerCase(Locale.ROOT);
        boolean x64 = arch.equals("amd64") || arch.equals("x86_64");
        if (x64 && os.equals("linux"))
            return "linux-x64";
        if (x64 && os.startsWith("windows"))
            return "win64";
        return null;
    }

    /** Takes the host's tool out of the plugin jar into `folder`. */
    static PackTool extract(Path folder) throws MojoExecutionException {
        String osName = System.getProperty("os.name");
        String osArch = System.getProperty("os.arch");
        String host = hostPlatform(osName, osArch);
        if (host == null)
            throw new MojoExecutionException("tovalin-maven-plugin runs its pack tool on " + HOSTS
                    + " build hosts only; this host is " + osName + " " + osArch);
        String name = host.equals("win64") ? "tovalin-pack.exe" : "tovalin-pack";
        Path program = folder.resolve(host).resolve(name);
        copyResource(host + "/" + name, program);
        return new PackTool(program);
    }

    // Writes beside the destination first: an interrupted build never leaves
    // half a program behind to run next time.
    private static void copyResource(String resource, Path destination) throws MojoExecutionException {
        try (InputStream in = PackTool.class.getClassLoader().getResourceAsStream(RESOURCES + resource)) {
            if (in == null)
                throw new MojoExecutionException("the tovalin-maven-plugin jar lacks its pack tool "
                        + resource + "; it runs on " + HOSTS + " build hosts");
            Files.createDirectories(destination.getParent());
            Path part = destination.resolveSibling(destination.getFileName() + ".part");
            Files.copy(in, part, StandardCopyOption.REPLACE_EXISTING);
            part.toFile().setExecutable(true, false);
            Files.move(part, destination, StandardCopyOption.REPLACE_EXISTING);
        } catch (IOException e) {
            throw new MojoExecutionException("cannot write the pack tool to " + destination + ": " + e.getMessage(), e);
        }
    }

    /** The arguments that choose the launcher of `target`. */
    List<String> targetArguments(String target) {
        return Arrays.asList("--target", target);
    }

    /** The command line that packs `jar` for `target` into `output`. */
    List<String> command(String target, File jar, File output, List<String> options) {
        List<String> command = new ArrayList<>();
        command.add(program.toString());
        command.addAll(targetArguments(target));
        command.add("--jar");
        command.add(jar.getPath());
        command.addAll(options);
        command.add("-o");
        command.add(output.getPath());
        return command;
    }

    /** What a finished run of the tool did. */
    static final class Run {
        final int status;
        final String output;

        Run(int status, String output) {
            this.status = status;
            this.output = output;
        }
    }

    /** Runs a command line from `command`, its output and errors together. */
    static Run run(List<String> command, File directory) throws MojoExecutionException {
        try {
            Process process = new ProcessBuilder(command).directory(directory)
                    .redirectErrorStream(true).start();
            process.getOutputStream().close();
            ByteArrayOutputStream output = new ByteArrayOutputStream();
            try (InputStream in = process.getInputStream()) {
                byte[] buffer = new byte[8192];
                for (int count; (count = in.read(buffer)) > 0; )
                    output.write(buffer, 0, count);
            }
            int status = process.waitFor();
            return new Run(status, new String(output.toByteArray(), StandardCharsets.UTF_8).trim());
        } catch (IOException e) {
            throw new MojoExecutionException("cannot run " + command.get(0) + ": " + e.getMessage(), e);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            throw new MojoExecutionException("interrupted while running " + command.get(0), e);
        }
    }
}
