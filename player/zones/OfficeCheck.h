#pragma once
// Which Office programs can show documents here. On this system that is LibreOffice: its soffice
// program (the setting [Platform] Office_Program, by default /usr/bin/soffice) converts a document
// to PDF, and its parts Writer, Calc and Impress stand for the Office applications of the same
// kind; it reads the Office 2007 formats (docx, xlsx, pptx) as well. There are no viewer programs.

#include <cstdint>
#include <string>

// The Office availability table.
struct stOfficeInfo {
    uint8_t bWord = 0;
    uint8_t bExcel = 0;
    uint8_t bPowerPoint = 0;
    uint8_t bWord12 = 0;  // reads the Office 2007 (and later) format of its kind
    uint8_t bExcel12 = 0;
    uint8_t bPowerPoint12 = 0;
};

// What is installed, found without starting anything.
struct OfficeInstall {
    std::string program;  // soffice, "" when not there
    std::string product;  // "LibreOffice 7.4"
    bool writer = false;
    bool calc = false;
    bool impress = false;
};

// Looks at the program and its installation folder (its bootstraprc and share/registry).
OfficeInstall FindOfficeInstall(const std::string& program);
// The soffice program of the configuration.
std::string OfficeProgramSetting();

// Fills the table and logs the report (one entry, a line per program: name, ":" and what was
// found, or "Not found"). Returns what it found.
OfficeInstall OfficeCheck(stOfficeInfo& table);
