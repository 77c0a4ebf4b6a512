#include "SwfWriter.h"

#include <fstream>

namespace swf {
namespace {

constexpr int kTwips = 20;

// Bit-packed fields, most significant bit first, padded to a whole byte.
class Bits {
public:
    void unsignedBits(uint32_t value, int count)
    {
        for (int i = count - 1; i >= 0; --i)
            m_bits.push_back((value >> i) & 1);
    }
    void signedBits(int32_t value, int count) { unsignedBits(static_cast<uint32_t>(value) & ((1u << count) - 1), count); }
    std::string bytes() const
    {
        std::string out((m_bits.size() + 7) / 8, '\0');
        for (size_t i = 0; i < m_bits.size(); ++i)
            if (m_bits[i])
                out[i / 8] = static_cast<char>(out[i / 8] | (0x80 >> (i % 8)));
        return out;
    }

private:
    std::vector<int> m_bits;
};

// Bits a signed field needs for every value.
int signedWidth(std::initializer_list<int32_t> values)
{
    int n = 2;
    for (int32_t v : values)
        while (v < -(1 << (n - 1)) || v >= (1 << (n - 1)))
            ++n;
    return n;
}

void u16(std::string& out, uint32_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void u32(std::string& out, uint32_t v)
{
    u16(out, v & 0xFFFF);
    u16(out, v >> 16);
}

void rgb(std::string& out, uint32_t colour)
{
    out += static_cast<char>((colour >> 16) & 0xFF);
    out += static_cast<char>((colour >> 8) & 0xFF);
    out += static_cast<char>(colour & 0xFF);
}

std::string rect(int32_t xMin, int32_t xMax, int32_t yMin, int32_t yMax)
{
    Bits bits;
    const int n = signedWidth({xMin, xMax, yMin, yMax});
    bits.unsignedBits(n, 5);
    for (int32_t v : {xMin, xMax, yMin, yMax})
        bits.signedBits(v, n);
    return bits.bytes();
}

std::string tag(int code, const std::string& body)
{
    std::string out;
    if (body.size() < 63) {
        u16(out, (code << 6) | static_cast<uint32_t>(body.size()));
    } else {
        u16(out, (code << 6) | 0x3F);
        u32(out, static_cast<uint32_t>(body.size()));
    }
    return out + body;
}

// DefineShape (2): one rectangle filled with one solid colour, no lines.
std::string defineShape(int id, const Rect& r)
{
    const int32_t x = r.x * kTwips, y = r.y * kTwips, w = r.width * kTwips, h = r.height * kTwips;
    std::string body;
    u16(body, id);
    body += rect(x, x + w, y, y + h);
    body += '\x01';  // one fill style
    body += '\x00';  // solid
    rgb(body, r.rgb);
    body += '\x00';  // no line styles
    Bits bits;
    bits.unsignedBits(1, 4);  // fill index bits
    bits.unsignedBits(0, 4);  // line index bits
    // Style change: move to the corner, fill style 1 on the right of the edges.
    bits.unsignedBits(0, 1);
    bits.unsignedBits(0, 1);  // new styles
    bits.unsignedBits(0, 1);  // line style
    bits.unsignedBits(1, 1);  // fill style 1
    bits.unsignedBits(0, 1);  // fill style 0
    bits.unsignedBits(1, 1);  // move to
    const int move = signedWidth({x, y});
    bits.unsignedBits(move, 5);
    bits.signedBits(x, move);
    bits.signedBits(y, move);
    bits.unsignedBits(1, 1);
    // Four straight edges, each horizontal or vertical.
    const int32_t edges[4][2] = {{w, 0}, {0, h}, {-w, 0}, {0, -h}};
    for (const auto& e : edges) {
        const bool vertical = e[0] == 0;
        const int32_t delta = vertical ? e[1] : e[0];
        const int n = signedWidth({delta});
        bits.unsignedBits(1, 1);  // edge
        bits.unsignedBits(1, 1);  // straight
        bits.unsignedBits(n - 2, 4);
        bits.unsignedBits(0, 1);  // not a general line
        bits.unsignedBits(vertical ? 1 : 0, 1);
        bits.signedBits(delta, n);
    }
    bits.unsignedBits(0, 6);  // end of shape
    return tag(2, body + bits.bytes());
}

// PlaceObject2 (26): the character at the depth; `replace` swaps what the depth held.
std::string placeObject(int id, int depth, bool replace)
{
    std::string body;
    body += static_cast<char>(0x02 | (replace ? 0x01 : 0x00));
    u16(body, depth);
    u16(body, id);
    return tag(26, body);
}

// RemoveObject2 (28).
std::string removeObject(int depth)
{
    std::string body;
    u16(body, depth);
    return tag(28, body);
}

// An action record: its code, and for codes from 0x80 on the length and the payload.
std::string action(uint8_t code, const std::string& payload = {})
{
    std::string out(1, static_cast<char>(code));
    if (code >= 0x80) {
        u16(out, static_cast<uint32_t>(payload.size()));
        out += payload;
    }
    return out;
}

std::string pushStrings(std::initializer_list<std::string> texts)
{
    std::string payload;
    for (const std::string& text : texts)
        payload += std::string(1, '\0') + text + '\0';  // type 0: a string
    return action(0x96, payload);
}

// DoAction (12) of the requests, in order.
std::string doAction(const std::vector<Request>& requests)
{
    std::string body;
    for (const Request& r : requests) {
        if (r.loadVariables) {
            body += pushStrings({"cmd", "RebootPlay"}) + action(0x1D);  // SetVariable
            // GetURL2: load variables (0x80) into a sprite path (0x40), sent by POST (2).
            body += pushStrings({r.url, "_root"}) + action(0x9A, std::string(1, '\xC2'));
        } else {
            body += action(0x83, r.url + '\0' + "_self" + '\0');  // GetURL
        }
    }
    return tag(12, body + action(0x00));
}

}  // namespace

std::string encode(const Movie& movie)
{
    std::string body = rect(0, movie.width * kTwips, 0, movie.height * kTwips);
    u16(body, static_cast<uint32_t>(movie.framesPerSecond) << 8);
    u16(body, static_cast<uint32_t>(movie.frames.size()));
    std::string colour;
    rgb(colour, movie.background);
    body += tag(9, colour);  // SetBackgroundColor
    int nextId = 1;
    size_t depthsUsed = 0;
    for (const auto& frame : movie.frames) {
        for (size_t i = 0; i < frame.size(); ++i) {
            body += defineShape(nextId, frame[i]);
            body += placeObject(nextId, static_cast<int>(i + 1), i < depthsUsed);
            ++nextId;
        }
        for (size_t i = frame.size(); i < depthsUsed; ++i)
            body += removeObject(static_cast<int>(i + 1));
        depthsUsed = frame.size();
        if (&frame == &movie.frames.front() && !movie.requests.empty())
            body += doAction(movie.requests);
        body += tag(1, {});  // ShowFrame
    }
    body += tag(0, {});  // End
    std::string out = "FWS";
    out += '\x0A';  // version 10
    u32(out, static_cast<uint32_t>(8 + body.size()));
    return out + body;
}

bool write(const std::string& path, const Movie& movie)
{
    std::ofstream out(path, std::ios::binary);
    out << encode(movie);
    return static_cast<bool>(out);
}

}  // namespace swf
