#include <gtest/gtest.h>
#include <unistd.h>

#include "launcher/directives.h"
#include "testing.h"

// A link back to a file being processed is a cycle too, whatever name it
// goes by: symbolic or hard.
TEST(posixIncludeCycles, aLinkBackToAnOpenSourceIsACycle) {
    useEnglishMessages();
    for (auto makeLink : {symlink, link}) {
        scratchDirectory dir;
        dir.write("a.config", "include links/b.config\n");
        dir.makeDirectory("links");
        ASSERT_EQ(makeLink(dir.path("a.config").c_str(), dir.path("links/b.config").c_str()), 0);
        testSettings settings;
        directiveSource source(dupString(dir.path("a.config").c_str()), settings);
        EXPECT_EQ(thrownBy([&] { source.processDirectives(); }),
                  "Directive file '" + dir.path("links/b.config") + "' includes itself");
    }
}
