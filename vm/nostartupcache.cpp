// The startup cache of the 32-bit Windows edition: none. The runtimes that
// edition can host end with Java 23 (the 32-bit Windows port went with Java
// 24, and with it the ahead-of-time cache), and the cache's code would take
// the edition over its size budget. The build uses this file in place of
// startupcache.cpp there; "startupcache on" is accepted and skipped.
#include "base/trace.h"
#include "vm/startupcache.h"

void startupCache::prepare(const launchSettings& settings, const char*, const char*) {
    if (settings.getStartupCache())
        trace("Startup cache: skipped, the 32-bit edition has none\n");
}

const char startupCacheRefused[] = "TOVALIN_STARTUP_CACHE_REFUSED";

startupCache::~startupCache() {}

void startupCache::abandon() {}

void startupCache::finish() {}
