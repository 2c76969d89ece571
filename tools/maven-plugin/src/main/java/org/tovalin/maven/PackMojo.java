package org.tovalin.maven;

import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.HashSet;
import java.util.LinkedHashMap;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

import org.apache.maven.artifact.Artifact;
import org.apache.maven.plugin.AbstractMojo;
import org.apache.maven.plugin.MojoExecutionException;
import org.apache.maven.plugin.MojoFailureException;
import org.apache.maven.plugins.annotations.LifecyclePhase;
import org.apache.maven.plugins.annotations.Mojo;
import org.apache.maven.plugins.annotations.Parameter;
import org.apache.maven.plugins.annotations.ResolutionScope;
import org.apache.maven.project.MavenProject;

/**
 * Packs the project's jar with a tovalin launcher for each target into an
 * executable, and copies the runtime dependencies beside it.
 */
@Mojo(name = "pack", defaultPhase = LifecyclePhase.PACKAGE,
        requiresDependencyResolution = ResolutionScope.RUNTIME, threadSafe = true)
public class PackMojo extends AbstractMojo {
    @Parameter(defaultValue = "${project}", readonly = true, required = true)
    private MavenProject project;

    /** The platforms to pack for: win32, win32-gui, win64, win64-gui, linux-x64. */
    @Parameter(property = "tovalin.targets")
    private List<String> targets;

    /** The executables' name, without ".exe". */
    @Parameter(property = "tovalin.name", defaultValue = "${project.artifactId}")
    private String name;

    /** Where the executables go. */
    @Parameter(defaultValue = "${project.build.directory}")
    private File outputDirectory;

    /** The jar to pack; by default the project's own. */
    @Parameter(property = "tovalin.jar")
    private File jar;

    /** The main class; by default the jar manifest's Main-Class. */
    @Parameter(property = "tovalin.mainClass")
    private String mainClass;

    /** Launch directives, one per element. */
    @Parameter
    private List<String> directives;

    /** A file of launch directives, one per line, before the inline ones. */
    @Parameter(property = "tovalin.directivesFile")
    private File directivesFile;

    /** The lowest Java feature version to run on. */
    @Parameter(property = "tovalin.minVersion")
    private String minVersion;

    /** The highest Java feature version to run on. */
    @Parameter(property = "tovalin.maxVersion")
    private String maxVersion;

    /** Keep the classes the program loads in an archive between starts. */
    @Parameter(property = "tovalin.startupCache", defaultValue = "false")
    private boolean startupCache;

    /** Copy the runtime dependencies beside the executables and name them in the directives. */
    @Parameter(property = "tovalin.copyDependencies", defaultValue = "true")
    private boolean copyDependencies;

    /** Where the dependencies go; by default <name>-lib beside the executables. */
    @Parameter(property = "tovalin.libraryDirectory")
    private File libraryDirectory;

    /** The Windows executables' icon (a .ico file). */
    @Parameter(property = "tovalin.icon")
    private File icon;

    /** An application manifest for the Windows executables, replacing the launcher's own. */
    @Parameter
    private File manifest;

    /** Four numbers; by default the project version's first four. */
    @Parameter
    private String appVersion;

    /** By default the project's name. */
    @Parameter
    private String productName;

    /** By default the project's description. */
    @Parameter
    private String description;

    /** By default the project's organization. */
    @Parameter
    private String company;

    /** By default "Copyright © <inception year> <organization>". */
    @Parameter
    private String copyright;

    @Parameter(property = "tovalin.skip", defaultValue = "false")
    private boolean skip;

    @Override
    public void execute() throws MojoExecutionException, MojoFailureException {
        if (skip) {
            getLog().info("Skipping tovalin pack");
            return;
        }
        Map<PackTarget, File> outputs = outputs();
        File application = applicationJar();
        Path work = new File(project.getBuild().getDirectory(), "tovalin").toPath();
        List<String> lines = new ArrayList<>();
        if (copyDependencies)
            lines.addAll(copyDependencies());
        if (minVersion != null)
            lines.add("minversion " + minVersion.trim());
        if (maxVersion != null)
            lines.add("maxversion " + maxVersion.trim());
        if (startupCache)
            lines.add("startupcache on");
        if (directivesFile != null)
            lines.addAll(readDirectives(directivesFile));
        if (directives != null)
            for (String directive : directives)
                if (directive != null)  // an empty <directive/>
                    lines.add(directive);

        List<String> common = new ArrayList<>();
        if (mainClass != null && !mainClass.trim().isEmpty())
            common.addAll(Arrays.asList("--main", mainClass.trim()));
        if (!lines.isEmpty())
            common.addAll(Arrays.asList("--directives", writeDirectives(work, lines).toString()));
        List<String> windows = windowsOptions();

        PackTool tool = PackTool.extract(work);
        for (Map.Entry<PackTarget, File> entry : outputs.entrySet()) {
            PackTarget target = entry.getKey();
            File output = entry.getValue();
            List<String> options = new ArrayList<>(common);
            if (target.windows())
                options.addAll(windows);
            List<String> command = tool.command(target.name, application, output, options);
            getLog().debug("Running " + command);
            PackTool.Run run = PackTool.run(command, project.getBasedir());
            if (run.status != 0)
                throw new MojoFailureException("tovalin-pack could not write " + output + " for "
                        + target.name + ":\n" + run.output);
            if (!run.output.isEmpty())
                for (String line : run.output.split("\\R"))
                    getLog().warn(line);
            getLog().info("Packed " + output + " (" + target.name + ")");
        }
    }

    // One file per target; two targets that would write the same file (win64
    // and win64-gui, or win32 and win64) each get their name as a suffix.
    private Map<PackTarget, File> outputs() throws MojoExecutionException {
        List<String> names = targets == null || targets.isEmpty() ? PackTarget.DEFAULTS : targets;
        Set<PackTarget> chosen = new LinkedHashSet<>();
        for (String targetName : names) {
            PackTarget target = PackTarget.named(targetName.trim());
            if (target == null)
                throw new MojoExecutionException("unknown target \"" + targetName.trim()
                        + "\"; the targets are " + PackTarget.names());
            chosen.add(target);
        }
        if (name == null || name.trim().isEmpty() || name.contains("/") || name.contains("\\"))
            throw new MojoExecutionException("the executables' name \"" + name + "\" must be a file name");
        Map<String, Integer> uses = new HashMap<>();
        for (PackTarget target : chosen)
            uses.merge(target.executableSuffix(), 1, Integer::sum);
        Map<PackTarget, File> outputs = new LinkedHashMap<>();
        for (PackTarget target : chosen) {
            String suffix = target.executableSuffix();
            String file = uses.get(suffix) > 1 ? name + "-" + target.name + suffix : name + suffix;
            outputs.put(target, new File(outputDirectory, file));
        }
        return outputs;
    }

    private File applicationJar() throws MojoExecutionException {
        if (jar != null) {
            if (!jar.isFile())
                throw new MojoExecutionException("the jar " + jar + " does not exist");
            return jar;
        }
        File file = project.getArtifact().getFile();
        if (file == null || !file.isFile())
            file = new File(project.getBuild().getDirectory(), project.getBuild().getFinalName() + ".jar");
        if (!file.isFile())
            throw new MojoExecutionException("the project has no jar to pack (" + file
                    + "): run the goal in the package phase of a jar project, or name one with <jar>");
        return file;
    }

    // The runtime dependencies' files copied to the library folder, in the
    // project's class path order, and the directives that name them relative
    // to the executables.
    private List<String> copyDependencies() throws MojoExecutionException {
        File folder = libraryDirectory != null ? libraryDirectory : new File(outputDirectory, name + "-lib");
        List<Artifact> artifacts = new ArrayList<>();
        for (Artifact artifact : project.getArtifacts())
            if (artifact.getArtifactHandler().isAddedToClasspath())
                artifacts.add(artifact);
        Set<String> fileNames = new HashSet<>();
        Set<String> repeated = new HashSet<>();
        for (Artifact artifact : artifacts)
            if (!fileNames.add(fileName(artifact, false)))
                repeated.add(fileName(artifact, false));
        String prefix = relativePath(outputDirectory, folder);
        List<String> lines = new ArrayList<>();
        for (Artifact artifact : artifacts) {
            File source = artifact.getFile();
            if (source == null || !source.isFile())
                throw new MojoExecutionException("the dependency " + artifact + " has no file to copy ("
                        + source + "); build it to a jar first");
            String fileName = fileName(artifact, repeated.contains(fileName(artifact, false)));
            Path destination = new File(folder, fileName).toPath();
            try {
                Files.createDirectories(folder.toPath());
                Files.copy(source.toPath(), destination, StandardCopyOption.REPLACE_EXISTING);
            } catch (IOException e) {
                throw new MojoExecutionException("cannot copy " + source + " to " + destination + ": " + e, e);
            }
            lines.add("addpath " + prefix + fileName);
        }
        if (!artifacts.isEmpty())
            getLog().info("Copied " + artifacts.size() + " dependencies to " + folder);
        return lines;
    }

    private static String fileName(Artifact artifact, boolean withGroup) {
        String classifier = artifact.getClassifier() == null || artifact.getClassifier().isEmpty()
                ? "" : "-" + artifact.getClassifier();
        return (withGroup ? artifact.getGroupId() + "." : "") + artifact.getArtifactId() + "-"
                + artifact.getBaseVersion() + classifier + "." + artifact.getArtifactHandler().getExtension();
    }

    // `folder` as a directive names it from the executables' folder, ending in
    // "/" (which the Windows launchers take as a separator too).
    private static String relativePath(File from, File folder) {
        Path base = from.toPath().toAbsolutePath().normalize();
        Path target = folder.toPath().toAbsolutePath().normalize();
        String path;
        try {
            path = base.relativize(target).toString();
        } catch (IllegalArgumentException otherRoot) {
            path = target.toString();
        }
        path = path.replace('\\', '/');
        return path.isEmpty() ? "" : path + "/";
    }

    private static List<String> readDirectives(File file) throws MojoExecutionException {
        try {
            String text = new String(Files.readAllBytes(file.toPath()), StandardCharsets.UTF_8);
            if (text.startsWith("\uFEFF"))
                text = text.substring(1);
            return Arrays.asList(text.split("\r?\n"));
        } catch (IOException e) {
            throw new MojoExecutionException("cannot read the directives file " + file + ": " + e, e);
        }
    }

    private Path writeDirectives(Path work, List<String> lines) throws MojoExecutionException {
        Path file = work.resolve(name + ".directives");
        try {
            Files.createDirectories(work);
            Files.write(file, (String.join("\n", lines) + "\n").getBytes(StandardCharsets.UTF_8));
        } catch (IOException e) {
            throw new MojoExecutionException("cannot write " + file + ": " + e, e);
        }
        return file;
    }

    private List<String> windowsOptions() throws MojoExecutionException {
        List<String> options = new ArrayList<>();
        if (icon != null)
            options.addAll(Arrays.asList("--icon", icon.getPath()));
        if (manifest != null)
            options.addAll(Arrays.asList("--manifest", manifest.getPath()));
        String version = appVersion != null ? appVersion.trim() : FileVersion.of(project.getVersion());
        options.addAll(Arrays.asList("--app-version", version));
        addText(options, "--product-name", productName != null ? productName : project.getName());
        addText(options, "--description", description != null ? description : project.getDescription());
        String organization = project.getOrganization() != null ? project.getOrganization().getName() : null;
        addText(options, "--company", company != null ? company : organization);
        addText(options, "--copyright", copyright != null ? copyright : defaultCopyright(organization));
        return options;
    }

    private String defaultCopyright(String organization) {
        String owner = String.join(" ", nonBlank(project.getInceptionYear(), organization));
        return owner.isEmpty() ? null : "Copyright \u00A9 " + owner;
    }

    private static List<String> nonBlank(String... texts) {
        List<String> kept = new ArrayList<>();
        for (String text : texts)
            if (text != null && !text.trim().isEmpty())
                kept.add(oneLine(text));
        return kept;
    }

    // POM texts are often wrapped over several lines.
    private static String oneLine(String text) {
        return text.trim().replaceAll("\\s+", " ");
    }

    private static void addText(List<String> options, String option, String text) {
        if (text != null && !text.trim().isEmpty())
            options.addAll(Arrays.asList(option, oneLine(text)));
    }

    /** A project version as a Windows file version. */
    static final class FileVersion {
        private static final Pattern LEADING_NUMBERS = Pattern.compile("(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?(?:\\.(\\d+))?");

        private FileVersion() {
        }

        /** Its first four numbers ("1.2.3-SNAPSHOT" gives 1.2.3.0). */
        static String of(String projectVersion) throws MojoExecutionException {
            Matcher numbers = LEADING_NUMBERS.matcher(projectVersion == null ? "" : projectVersion.trim());
            if (!numbers.lookingAt())
                throw new MojoExecutionException("the project version \"" + projectVersion
                        + "\" does not start with a number; set <appVersion> to four numbers");
            StringBuilder version = new StringBuilder();
            for (int group = 1; group <= 4; group++) {
                String number = numbers.group(group) == null ? "0" : numbers.group(group).replaceFirst("^0+(?=.)", "");
                if (number.length() > 5 || Integer.parseInt(number) > 65535)
                    throw new MojoExecutionException("the project version \"" + projectVersion
                            + "\" has a number over 65535; set <appVersion> to four numbers");
                version.append(group == 1 ? "" : ".").append(number);
            }
            return version.toString();
        }
    }
}
