// The download page of a missing runtime, for a "+GUI" launch on a desktop.
#ifndef TOVALIN_LAUNCHER_POSIX_DOWNLOAD_H
#define TOVALIN_LAUNCHER_POSIX_DOWNLOAD_H

// With a display (DISPLAY or WAYLAND_DISPLAY): opens `page` with xdg-open,
// after asking on the terminal when standard input is one (a start from a
// desktop menu has none to ask on). Without a display: nothing.
void offerDownloadPage(const char* page);

#endif
