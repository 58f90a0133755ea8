/*
 * Checks a keyed stream cipher by itself, then a file class that passes its reads and writes
 * through that cipher. The first test works on memory buffers; the others use a temporary folder,
 * where text enciphered directly with Encryptomatic is compared with what EncryptedSmartFile
 * writes or reads. Both sides need the same key and the same starting point, since equal bytes
 * encipher differently as the stream moves on.
 */
#include "Framework/EncryptedSmartFile.h"
#include "Framework/Encryptomatic.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DataFileTestSupport.h"

using namespace datafile_test;
using KovUtility::EncryptedSmartFile;
using KovUtility::Encryptomatic;

namespace {

TEST(Encryptomatic, RoundTripsFromAFreshStartAndVariesRepeatedBytes)
{
    Encryptomatic a;
    a.Init(0x12345678);
    EXPECT_EQ(a.GetKind(), 711);
    EXPECT_STREQ(a.GetName(), "Encryptomatic V1.0");
    std::vector<uint8_t> plain(1024, 'A');
    plain[100] = '\n';
    const uint8_t* enciphered = a.Encrypt(plain.data(), plain.size());
    ASSERT_NE(enciphered, nullptr);
    const std::vector<uint8_t> cipherText(enciphered, enciphered + plain.size());
    int distinct = 0;
    // The input bytes compared here are all 'A', so a cipher that merely swapped each value for
    // another would count 0. More than 32 of the 63 bytes after the first must differ from it.
    for (size_t i = 1; i < 64; ++i)
        distinct += cipherText[i] != cipherText[0];
    EXPECT_GT(distinct, 32);

    Encryptomatic b;
    b.Init(0x12345678);
    const uint8_t* back = b.Decrypt(cipherText.data(), cipherText.size(), false);
    EXPECT_EQ(std::vector<uint8_t>(back, back + plain.size()), plain);

    // Line mode stores the '\n' as a zero byte and stays in step.
    b.Reset();
    // The decrypt above moved b on by 1024 bytes, so without the Reset this pass would start at
    // the wrong point of the stream. The 'A' at index 101 shows that the zero at 100 does not
    // disturb what follows.
    back = b.Decrypt(cipherText.data(), cipherText.size(), true);
    EXPECT_EQ(back[100], 0);
    EXPECT_EQ(back[101], 'A');
    EXPECT_EQ(back[1023], 'A');

    // Another key gives other bytes; more than one buffer's worth is refused untouched.
    Encryptomatic c;
    c.Init(0x12345679);
    const uint8_t* other = c.Encrypt(plain.data(), 64);
    EXPECT_NE(std::vector<uint8_t>(other, other + 64), std::vector<uint8_t>(cipherText.begin(), cipherText.begin() + 64));
    // 1025 is one byte over the 1024 that a accepted in one call above, so both directions return
    // nullptr.
    std::vector<uint8_t> tooMany(1025, 'A');
    EXPECT_EQ(a.Encrypt(tooMany.data(), tooMany.size()), nullptr);
    EXPECT_EQ(a.Decrypt(tooMany.data(), tooMany.size(), false), nullptr);
}

class EncryptedSmartFileTest : public TempFolder {
protected:
    // A data-file header naming a key in word 2, as the readers recognise it.
    static std::string HeaderWithKey(uint32_t key)
    {
        // The prefix is 13 characters and the dots 17, so the three words start at offset 30 and
        // the key sits at 34. Each word is written low byte first: key 77 becomes 4D 00 00 00.
        // With the four closing spaces the header is 46 bytes.
        std::string header = "//[[kZa1.000b" + std::string(17, '.');
        const uint32_t words[3] = {711, key, 0};
        for (uint32_t w : words)
            for (int i = 0; i < 4; ++i)
                header += static_cast<char>(w >> (8 * i));
        return header + "    ";
    }

    // Gives the expected cipher text for a whole text under one key. One cipher object serves all
    // chunks, because a new one per chunk would repeat the start of the stream. Encrypt refuses
    // more than 1024 bytes, so 3000 go as 1024, 1024 and 952.
    static std::string Encipher(uint32_t key, const std::string& text)
    {
        Encryptomatic cipher;
        cipher.Init(key);
        std::string out;
        for (size_t at = 0; at < text.size(); at += 1024) {
            const size_t n = std::min<size_t>(1024, text.size() - at);
            const uint8_t* e = cipher.Encrypt(reinterpret_cast<const uint8_t*>(text.data()) + at, n);
            out.append(reinterpret_cast<const char*>(e), n);
        }
        return out;
    }

    // Every line ReadLine gives, with a buffer of the given size.
    static std::vector<std::string> Lines(EncryptedSmartFile& file, int size)
    {
        std::vector<std::string> lines;
        // Eight guard bytes follow the size passed to ReadLine, and the 0x7F fill lets the loop
        // below notice a write past that size.
        std::vector<char> buffer(static_cast<size_t>(size) + 8, '\x7F');
        while (file.ReadLine(buffer.data(), size)) {
            lines.emplace_back(buffer.data());
            // Nothing beyond the caller's size is touched.
            for (size_t i = static_cast<size_t>(size); i < buffer.size(); ++i)
                EXPECT_EQ(buffer[i], '\x7F');
        }
        return lines;
    }
};

TEST_F(EncryptedSmartFileTest, NewFileIsEncipheredAndReadsBackWhole)
{
    std::string expected;
    {
        EncryptedSmartFile out;
        ASSERT_TRUE(out.OpenWriteKeyed(Path("stats.stc").c_str(), 0, 4242, false, false));
        EXPECT_TRUE(out.IsCipherOn());
        EXPECT_EQ(out.GetHeaderWord2(), 4242u);
        const std::string block(3000, 'q'); // longer than the cipher's buffer
        EXPECT_EQ(out.Write(block.data(), static_cast<int>(block.size())), 3000);
        const std::string longLine(2500, 'z');
        EXPECT_TRUE(out.Printf("credits=%d %s\n", 12, longLine.c_str()));
        EXPECT_FALSE(out.Printf("%s", ""));
        EXPECT_TRUE(out.WriteString("tail"));
        EXPECT_TRUE(out.Close());
        expected = block + "credits=12 " + longLine + "\ntail";
    }
    const Bytes raw = ReadFile("stats.stc");
    ASSERT_EQ(raw.size(), expected.size());
    // The writer was given pieces of 3000, 2512, 0 and 4 bytes, yet the file must equal one
    // unbroken encipherment of all 5516, so the stream may not restart between calls.
    EXPECT_EQ(std::string(raw.begin(), raw.end()), Encipher(4242, expected));

    // The written file has no header, so reading it takes the caller's key explicitly.
    EncryptedSmartFile in;
    ASSERT_TRUE(in.OpenReadKeyed(Path("stats.stc").c_str(), 4242));
    EXPECT_FALSE(in.IsCipherOn());
    // Opening found no key in the data and left the cipher off; it has to be switched on before
    // the first read, or the raw bytes would come back.
    in.SetCipherOn(true);
    std::string got(expected.size() + 10, '\0');
    EXPECT_EQ(in.Read(got.data(), static_cast<int>(got.size())), static_cast<int>(expected.size()));
    got.resize(expected.size());
    EXPECT_EQ(got, expected);

    // Rewind restarts the stream, so the same bytes come again.
    ASSERT_TRUE(in.Rewind());
    char first[8] = {};
    EXPECT_EQ(in.Read(first, 4), 4);
    EXPECT_STREQ(first, "qqqq");
    // Positioning is not possible on a stream.
    EXPECT_EQ(in.Seek(10), 0);
    EXPECT_EQ(in.Skip(10), 0);
    EXPECT_FALSE(in.SeekEnd());
    EXPECT_FALSE(in.OpenAppend(Path("stats.stc").c_str()));
}

TEST_F(EncryptedSmartFileTest, CipherFollowsTheHeaderKeyOnReadAndTheFileStateOnWrite)
{
    WriteFile("Keyed.stc", HeaderWithKey(77) + Encipher(77, "one\ntwo\n"));
    WriteFile("Other.stc", HeaderWithKey(78) + "plain\n");
    WriteFile("Bare.stc", "plain\n");

    EncryptedSmartFile in;
    ASSERT_TRUE(in.OpenReadKeyed(Path("Keyed.stc").c_str(), 77));
    EXPECT_TRUE(in.IsCipherOn());
    EXPECT_EQ(Lines(in, 64), (std::vector<std::string>{"one", "two"}));
    in.Close();
    for (const char* name : {"Other.stc", "Bare.stc"}) {
        ASSERT_TRUE(in.OpenReadKeyed(Path(name).c_str(), 77));
        EXPECT_FALSE(in.IsCipherOn()) << name;
        // Plain lines keep their newline, unlike the enciphered ones above. Other.stc yields just
        // its text, so reading starts after the header even when its key is not the one asked for.
        EXPECT_EQ(Lines(in, 64), (std::vector<std::string>{"plain\n"})) << name;
        in.Close();
    }
    EXPECT_FALSE(in.OpenReadKeyed(Path("Missing.stc").c_str(), 77));

    // An existing file that did not open enciphered is rewritten plain, with key 0.
    EncryptedSmartFile out;
    ASSERT_TRUE(out.OpenWriteKeyed(Path("Bare.stc").c_str(), 0, 77, false, false));
    EXPECT_FALSE(out.IsCipherOn());
    EXPECT_EQ(out.GetHeaderWord2(), 0u);
    EXPECT_TRUE(out.WriteString("again\n"));
    out.Close();
    EXPECT_EQ(ReadFile("Bare.stc"), ToBytes("again\n"));

    // The fail flag opens nothing and writes nothing.
    EXPECT_FALSE(out.OpenWriteKeyed(Path("Keyed.stc").c_str(), 0, 77, true, false));
    EXPECT_FALSE(out.IsOpen());
    EXPECT_EQ(ReadFile("Keyed.stc").size(), 46u + 8u);
}

TEST_F(EncryptedSmartFileTest, LinesSpanBlocksAndStayInsideTheCallersBuffer)
{
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        bool finalNewline;
    };
    // The lengths are set around a 512-byte block. In the second case 500 characters and a newline
    // fill 501 bytes, so the 40 y run over the block end. 511 characters and a newline fill a
    // block exactly, and 1300 outrun two.
    const Case cases[] = {
        {"short lines", {"a", "", "bc", "def"}, true},
        {"a line across the first block end", {std::string(500, 'x'), std::string(40, 'y'), "z"}, true},
        {"newline as the block's last byte", {std::string(511, 'x'), "next"}, true},
        {"a line longer than two blocks", {"head", std::string(1300, 'L'), "after"}, true},
        {"last line without newline", {std::string(600, 'p'), "end"}, false},
        {"exactly one block", {std::string(511, 'k')}, true},
    };
    for (const Case& c : cases) {
        std::string text;
        for (size_t i = 0; i < c.lines.size(); ++i)
            text += c.lines[i] + (i + 1 < c.lines.size() || c.finalNewline ? "\n" : "");
        WriteFile("Lines.stc", HeaderWithKey(5) + Encipher(5, text));

        EncryptedSmartFile in;
        ASSERT_TRUE(in.OpenReadKeyed(Path("Lines.stc").c_str(), 5)) << c.what;
        EXPECT_EQ(Lines(in, 2048), c.lines) << c.what;

        // A small buffer cuts each line to size - 1 characters and skips its rest.
        ASSERT_TRUE(in.Rewind());
        std::vector<std::string> cut;
        for (const std::string& line : c.lines)
            cut.push_back(line.substr(0, 9));
        EXPECT_EQ(Lines(in, 10), cut) << c.what;

        // A size of 1 has room only for the terminator, yet each call still consumes a whole line,
        // so the number of lines stays the same.
        ASSERT_TRUE(in.Rewind());
        EXPECT_EQ(Lines(in, 1), std::vector<std::string>(c.lines.size(), "")) << c.what;
    }
}

TEST_F(EncryptedSmartFileTest, ResetRestartsTheCipherAndSwitchesItOn)
{
    EncryptedSmartFile file;
    EXPECT_EQ(file.GetHeaderWord1(), 711u);
    WriteFile("Bare.stc", "x\n");
    ASSERT_TRUE(file.OpenReadKeyed(Path("Bare.stc").c_str(), 1));
    EXPECT_FALSE(file.IsCipherOn());
    // Reset also closes the file, so the ReadLine below has nothing to read and returns nullptr.
    file.Reset();
    EXPECT_TRUE(file.IsCipherOn());
    EXPECT_FALSE(file.IsOpen());
    char line[8];
    EXPECT_EQ(file.ReadLine(line, sizeof(line)), nullptr);
}

} // namespace
