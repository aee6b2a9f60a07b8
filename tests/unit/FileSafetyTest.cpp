// Downloaded files: the names other users give them made safe, never
// replacing a file, and what may not be started decided by content type.
#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Service/FileSafety.h"
#include "support/Files.h"

namespace korvel {
namespace {

TEST(FileSafety, HostileNamesBecomeHarmlessFileNames) {
    // Built by appending: GCC 12 warns falsely about `std::string + text` in an initializer list.
    std::string longName(300, 'a');
    longName.append(".pdf");
    std::string longCut(kMaxDownloadNameBytes - 4, 'a');
    longCut.append(".pdf");
    struct Case {
        std::string given;
        std::string safe;
    };
    const std::vector<Case> cases = {
        {"Protokoll.pdf", "Protokoll.pdf"},
        {"Grüße aus Köln.txt", "Grüße aus Köln.txt"},
        {"../../.ssh/authorized_keys", "authorized_keys"},
        {"..\\..\\Windows\\evil.bat", "evil.bat"},
        {"/etc/passwd", "passwd"},
        {".bashrc", "bashrc"},
        {"...", "download"},
        {"..", "download"},
        {"", "download"},
        {"-rf", "rf"},
        {"--help.txt", "help.txt"},
        {" . -x.txt", "x.txt"},
        {"trailing. . ", "trailing"},
        {"line\nbreak\r\tand\x01\x7f"
         "bell.txt",
         "linebreakandbell.txt"},
        {"C1\xc2\x85here.txt", "C1here.txt"},
        // "invoice_[RLO]fdp.exe" would show as "invoice_exe.pdf"
        {"invoice_\xe2\x80\xae"
         "fdp.exe",
         "invoice_fdp.exe"},
        {"\xe2\x81\xa6isolate\xe2\x81\xa9.txt", "isolate.txt"},
        {"zero\xe2\x80\x8bwidth\xef\xbb\xbf.txt", "zerowidth.txt"},
        {"broken\xff\xfe.txt", "broken\xef\xbf\xbd\xef\xbf\xbd.txt"},
        {longName, longCut},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(safeDownloadName(c.given), c.safe) << c.given;
        EXPECT_LE(safeDownloadName(c.given).size(), kMaxDownloadNameBytes) << c.given;
    }
    // A long name of multi-byte letters is cut between letters.
    std::string umlauts;
    for (int i = 0; i < 150; ++i) umlauts += "ä";
    const std::string cut = safeDownloadName(umlauts + ".txt");
    EXPECT_TRUE(g_utf8_validate(cut.c_str(), -1, nullptr));
    EXPECT_LE(cut.size(), kMaxDownloadNameBytes);
    EXPECT_TRUE(g_str_has_suffix(cut.c_str(), "ä.txt"));
}

TEST(FileSafety, TakenNamesGetANumberAndNothingIsReplaced) {
    EXPECT_EQ(numberedName("Bericht.pdf", 2), "Bericht (2).pdf");
    EXPECT_EQ(numberedName("archive.tar.gz", 3), "archive (3).tar.gz");
    EXPECT_EQ(numberedName("README", 2), "README (2)");

    const std::string dir = test::freshDirectory("place");
    auto write = [](const std::string& path, const std::string& text) { std::ofstream(path) << text; };
    write(dir + "/Bericht.pdf", "first");
    write(dir + "/Bericht (2).pdf", "second");
    write(dir + "/.partial", "third");
    EXPECT_EQ(placeWithoutReplacing(dir + "/.partial", dir, "Bericht.pdf"), dir + "/Bericht (3).pdf");
    EXPECT_EQ(test::fileContents(dir + "/Bericht.pdf"), "first");
    EXPECT_EQ(test::fileContents(dir + "/Bericht (2).pdf"), "second");
    EXPECT_EQ(test::fileContents(dir + "/Bericht (3).pdf"), "third");
    EXPECT_EQ(test::fileContents(dir + "/.partial"), "<missing>");
}

TEST(FileSafety, ProgramsAndLaunchersAreToldByContentType) {
    const struct {
        const char* type;
        bool program;
    } types[] = {
        {"application/x-executable", true},
        {"application/x-pie-executable", true},
        {"application/x-sharedlib", true},
        {"application/x-shellscript", true},
        {"application/x-desktop", true},
        {"application/x-java-archive", true},
        {"application/x-ms-dos-executable", true},
        {"application/vnd.debian.binary-package", true},
        {"application/x-perl", true},
        {"text/x-python3", true},
        {"application/pdf", false},
        {"text/plain", false},
        {"text/csv", false},
        {"image/png", false},
        {"application/zip", false},
        {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", false},
    };
    for (const auto& t : types) EXPECT_EQ(isProgramType(t.type), t.program) << t.type;
}

TEST(FileSafety, WhatAFileIsDecidesNotItsName) {
    const std::string dir = test::freshDirectory("types");
    const std::string elf(
        "\x7f"
        "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0\x3e\0",
        20);
    std::string jar("PK\x03\x04", 4);
    jar.append("META-INF/MANIFEST.MF");
    const std::string exe("MZ\x90\0\x03\0\0\0", 8);
    struct Case {
        std::string name;
        std::string contents;
        bool refused;
    };
    const std::vector<Case> files = {
        {"run.sh", "#!/bin/sh\necho hello\n", true},
        {"notes.txt", "#!/bin/sh\nrm -rf ~\n", true},
        {"Einladung.desktop", "[Desktop Entry]\nType=Application\nExec=sh\n", true},
        {"Einladung.pdf", "[Desktop Entry]\nType=Application\nExec=sh\n", true},
        {"report.pdf", elf, true},
        {"tool.jar", jar, true},
        {"setup.exe", exe, true},
        {"Protokoll.pdf", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n", false},
        {"notes.txt", "plain words\n", false},
        {"table.csv", "a,b\n1,2\n", false},
        {"empty.txt", "", false},
    };
    for (const auto& f : files) {
        const std::string path = dir + "/" + f.name;
        std::ofstream(path, std::ios::binary) << f.contents;
        EXPECT_EQ(programTypeOf(path).has_value(), f.refused) << f.name << ": " << programTypeOf(path).value_or("");
    }
}

}  // namespace
}  // namespace korvel
