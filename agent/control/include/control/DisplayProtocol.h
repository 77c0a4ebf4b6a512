#pragma once
// The texts of the display line: reading the fields of an acknowledgement and building the
// commands that the management UI asks for.

#include <ctime>
#include <string>

// The fields of an acknowledgement "<letter> <set ID> <OK|NG><data>x", read by position.
struct stAckFields {
    bool valid = false;    // ends in "x", longer than 7 characters, the set ID is hexadecimal
    char letter = 0;       // the second letter of the command code that it answers
    std::string status;    // "OK" or "NG" (or whatever stands there)
    std::string setID;     // the set ID rewritten as decimal text ("19" → "25")
    std::string value;     // the two characters before the final "x"
};
stAckFields readAckFields(const std::string& ack);

// The leading decimal digits of a text as a number (0 when there are none), as atoi reads them.
int decimalValue(const std::string& text);
// The text read as a hexadecimal number (0 when it is none).
int hexValue(const std::string& text);

// The IC data of an "sk" answer: from its first "<" (the whole answer without one) less the
// trailing run of "x"; the model is the text after "#fv*" up to the next "#".
struct stICData {
    std::string data;
    std::string model;
};
stICData readICData(const std::string& ack);

// A number as the set ID of a command ("%x": 25 → "19").
std::string setIDText(int setID);
// The display command in a "GC" or "LT" UI line: what follows the first "_" at index 3 or later,
// followed by "\n" (only "\n" when there is no such "_").
std::string ConvertSetID(const std::string& uiLine);
// The text written for a "GC" UI line: ConvertSetID with every "\n" turned into "\r".
std::string passThroughCommand(const std::string& uiLine);
// The text written for an "LT" UI line: the line with "_fa 01 <weekday> <hour> <minute>\n"
// appended (Monday 0 … Sunday 6, "%x"), then as passThroughCommand.
std::string clockCommand(const std::string& uiLine, const std::tm& localTime);
// The 3D command: "xt 00 " and the data for on/off, side by side (ss) and left-right (lr).
std::string threeDCommand(int on, int ss, int lr);
// A display text made fit for one UI line: CR and LF removed.
std::string withoutLineEnds(const std::string& text);
