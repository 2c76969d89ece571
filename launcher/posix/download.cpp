/*
 * Offers to open a runtime download page in the desktop's browser. It acts only with an X11 or
 * Wayland display and, when standard input is a terminal, only after a yes there. It then spawns
 * xdg-open with quiet file actions and waits for it.
 */
#include "launcher/posix/download.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "base/messages.h"
#include "base/output.h"
#include "base/platform.h"
#include "base/posix/descriptors.h"

extern char** environ;

namespace {

bool hasDisplay() {
    ownedString x11(getEnvironmentValue("DISPLAY"));
    ownedString wayland(getEnvironmentValue("WAYLAND_DISPLAY"));
    return x11 != nullptr || wayland != nullptr;
}

// Yes ("y", or the French "o") on the terminal.
bool userAgrees() {
    printErr("%s [y/n] ", coreMessages()[coreMsg::openDownloadPage]);
    char answer[16];
    // End of input or a read error counts as no; only the first character is checked, so "yes" and
    // "oui" both agree.
    if (std::fgets(answer, sizeof answer, stdin) == nullptr)
        return false;
    return answer[0] == 'y' || answer[0] == 'Y' || answer[0] == 'o' || answer[0] == 'O';
}

}  // namespace

void offerDownloadPage(const char* page) {
    if (!hasDisplay())
        return;
    if (isatty(STDIN_FILENO) && !userAgrees())
        return;
    // A writable array, as posix_spawnp takes char* const entries.
    char command[] = "xdg-open";
    char* argv[] = {command, const_cast<char*>(page), nullptr};
    posix_spawn_file_actions_t actions;
    initQuietSpawnActions(&actions);
    pid_t child;
    // The launcher waits for xdg-open to finish; a failed spawn leaves nothing to wait for, and
    // the actions are destroyed either way.
    if (posix_spawnp(&child, command, &actions, nullptr, argv, environ) == 0) {
        int status = 0;
        waitpid(child, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
}
