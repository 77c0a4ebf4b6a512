#pragma once
// A LibreOffice installation of the tests' own: program/soffice is a shell script that notes its
// arguments (one call per line in calls.log) and acts by the word in its folder's "mode" file:
//   convert  copies template.pdf to <outdir>/<document name>.pdf, as a conversion would
//   slow      the same after 1 s
//   hang      starts a program of its own (pid in child.pid) and waits for it for ever
//   fail      writes an error, leaves no PDF and ends with 0, as LibreOffice does
// The installation has the parts named in the constructor, and a configuration that points the
// player's Office_Program and Data_Dir at it (VITREL_CONFIG, for the test's process).

#include "ZoneFixtures.h"

#include "platform/Config.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zone_fixtures {

class FakeOffice {
public:
    explicit FakeOffice(const std::vector<std::string>& parts = {"writer", "calc", "impress"},
                        const std::string& program = {})
    {
        const std::string root = m_folder.file("lo");
        g_mkdir_with_parents((root + "/program").c_str(), 0755);
        g_mkdir_with_parents((root + "/share/registry").c_str(), 0755);
        for (const std::string& part : parts)
            std::ofstream(root + "/share/registry/" + part + ".xcd") << "<oor:data/>";
        std::ofstream(root + "/program/bootstraprc") << "[Bootstrap]\nProductKey=LibreOffice 9.9\n";
        m_program = root + "/program/soffice";
        std::ofstream(m_program) << kScript;
        g_chmod(m_program.c_str(), 0755);
        setMode("convert");
        writeColourPdf(root + "/program/template.pdf", {0xFF0000, 0x00FF00, 0x0000FF});

        m_config = m_folder.file("vitrel.conf");
        std::ofstream(m_config) << "[Vitrel Player]\nData_Dir=" << m_folder.file("data")
                                << "\n[Platform]\nOffice_Program=" << (program.empty() ? m_program : program) << "\n";
        g_setenv("VITREL_CONFIG", m_config.c_str(), TRUE);
        platform::Config::reload();
    }
    ~FakeOffice()
    {
        g_unsetenv("VITREL_CONFIG");
        platform::Config::reload();
    }

    const std::string& program() const { return m_program; }
    std::string folder() const { return m_folder.file("lo/program"); }
    std::string file(const std::string& name) const { return m_folder.file(name); }

    void setMode(const std::string& mode) { std::ofstream(folder() + "/mode") << mode << "\n"; }
    // The PDF that a conversion hands back.
    bool setTemplate(const std::vector<uint32_t>& colours)
    {
        return writeColourPdf(folder() + "/template.pdf", colours);
    }
    // The argument lines of the calls so far.
    std::vector<std::string> calls() const
    {
        std::vector<std::string> lines;
        std::ifstream in(folder() + "/calls.log");
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    int childPid() const
    {
        std::ifstream in(folder() + "/child.pid");
        int pid = 0;
        in >> pid;
        return pid;
    }

private:
    static constexpr const char* kScript = R"(#!/bin/sh
here=$(dirname "$0")
echo "$*" >> "$here/calls.log"
mode=$(cat "$here/mode")
case "$mode" in
hang) sleep 300 & echo $! > "$here/child.pid"; wait; exit 0 ;;
fail) echo "Error: source file could not be loaded" >&2; exit 0 ;;
slow) sleep 1 ;;
esac
outdir=""; previous=""; last=""
for argument in "$@"; do
  [ "$previous" = "--outdir" ] && outdir="$argument"
  previous="$argument"; last="$argument"
done
name=$(basename "$last")
cp "$here/template.pdf" "$outdir/${name%.*}.pdf"
)";

    TempFolder m_folder;
    std::string m_program;
    std::string m_config;
};

}  // namespace zone_fixtures
