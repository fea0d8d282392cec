/*
 * Checks how the output of a child process becomes text: labels and options choose an encoding,
 * bytes are decoded leniently or strictly, reads are cut into lines, and events are written as
 * JSON. Most tests walk a table of inputs and expected results. The splitter tests feed reads in
 * order through a collecting callback and then call finish() for the unfinished remainder. The
 * event tests join the parts, since a strict decoding failure there changes the kind of event that
 * is sent.
 */
#include "services/shell/encoding.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "base/json.hpp"
#include "services/shell/output.hpp"

namespace bw::services::shell {
namespace {

// A bare literal converted to a string_view stops at its first NUL, so inputs with embedded zeros
// are built as std::string with an explicit length.
Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(Encodings, EveryWhatwgLabelNamesItsEncoding) {
  std::ifstream file(BW_TESTDATA_DIR "/encodings.json");
  ASSERT_TRUE(file);
  const Json data = Json::parse(file);
  std::size_t count = 0;
  for (const Json& heading : data) {
    for (const Json& encoding : heading["encodings"]) {
      for (const Json& label : encoding["labels"]) {
        EXPECT_EQ(encoding_for_label(label.get<std::string>()), encoding["name"].get<std::string>()) << label;
        ++count;
      }
    }
  }
  // The loop shows that each listed label is known; equal counts show that the table holds no
  // extra ones.
  EXPECT_EQ(count, encoding_labels().size());
  // Surrounding whitespace and letter case do not matter when a label is looked up.
  EXPECT_EQ(encoding_for_label(" \tUTF-8\n"), "UTF-8");
  EXPECT_EQ(encoding_for_label("latin1"), "windows-1252");
  EXPECT_EQ(encoding_for_label("utf-7"), std::nullopt);
}

TEST(Encodings, TheOptionSelectsStrictUtf8RawOrALabel) {
  EXPECT_EQ(output_encoding(std::nullopt)->kind, OutputEncoding::Kind::Utf8);
  EXPECT_EQ(output_encoding("raw")->kind, OutputEncoding::Kind::Raw);
  EXPECT_EQ(output_encoding("Shift_JIS")->name, "Shift_JIS");
  // The word raw is matched exactly. In capitals it is treated as a label, and no encoding has
  // that label.
  EXPECT_EQ(output_encoding("RAW"), fail("unknown encoding RAW"));
  EXPECT_EQ(output_encoding("klingon"), fail("unknown encoding klingon"));
}

TEST(Encodings, DecodingDropsOnlyTheEncodingsOwnByteOrderMarkAndReplacesMalformedInput) {
  // A mark belonging to another encoding is ordinary input: FF FE is two malformed bytes in UTF-8,
  // giving two U+FFFD, while UTF-16BE reads it as the single character U+FFFE. The literal before
  // "b" is split because a hex escape would otherwise swallow the b as another digit.
  struct Case {
    std::string_view name;
    std::string input;
    std::string text;
  };
  const Case cases[] = {
      {"UTF-8", "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"UTF-8", "\xEF\xBB\xBFhi", "hi"},
      {"UTF-8", "\xFF\xFEhi", "\xEF\xBF\xBD\xEF\xBF\xBDhi"},
      {"UTF-16LE", std::string("\xFF\xFEh\0i\0", 6), "hi"},
      {"UTF-16LE", std::string("h\0i\0", 4), "hi"},
      {"UTF-16BE", std::string("\xFE\xFF\0h\0i", 6), "hi"},
      {"UTF-16BE", std::string("\xFF\xFE\0h", 4), "\xEF\xBF\xBEh"},
      {"windows-1252", "caf\xE9 \x80", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"Shift_JIS", "\x82\xA0", "\xE3\x81\x82"},
      {"replacement", "abc", "\xEF\xBF\xBD"},
      {"x-user-defined", "a\x80", "a\xEF\x9E\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_text(c.name, bytes(c.input)), c.text) << c.name << " " << c.input;
}

TEST(Encodings, StrictUtf8ReportsWhereAndHowTheBytesWentWrong) {
  // The length counts the bytes that still formed a valid beginning: in E2 82 x the first two fit,
  // so it is 2 bytes from index 1. After E0, ED or F4 the second byte here is already out of
  // range, so the length is 1. Input that merely ends too early is called incomplete instead.
  struct Case {
    std::string input;
    Result<std::string> expected;
  };
  const Case cases[] = {
      {"h\xC3\xA9llo", std::string("h\xC3\xA9llo")},
      {"ab\xFF", fail("invalid utf-8 sequence of 1 bytes from index 2")},
      {"a\xC3", fail("incomplete utf-8 byte sequence from index 1")},
      {"a\xE2\x82", fail("incomplete utf-8 byte sequence from index 1")},
      {"a\xE2\x82x", fail("invalid utf-8 sequence of 2 bytes from index 1")},
      {"\xF0\x9F\x98x", fail("invalid utf-8 sequence of 3 bytes from index 0")},
      {"\xE0\x80\x80", fail("invalid utf-8 sequence of 1 bytes from index 0")},
      {"\xED\xA0\x80", fail("invalid utf-8 sequence of 1 bytes from index 0")},
      {"\xC0\xAF", fail("invalid utf-8 sequence of 1 bytes from index 0")},
      {"\xF4\x90\x80\x80", fail("invalid utf-8 sequence of 1 bytes from index 0")},
  };
  for (const Case& c : cases) EXPECT_EQ(strict_utf8(bytes(c.input)), c.expected) << c.input;
}

TEST(OutputPieces, LinesEndAtTheFirstNewlineOfWhatOneReadLeftElseAtACarriageReturn) {
  // A carriage return ends a line only if the rest of the read has no newline. So "x\ry\n" stays
  // whole, but "a\r" followed by "\nb" in a second read gives "a\r", "\n" and "b", because the
  // first line was already handed out.
  struct Case {
    std::vector<std::string> reads;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {{"a\r\nb"}, {"a\r\n", "b"}},
      {{"a\r", "\nb"}, {"a\r", "\n", "b"}},
      {{"x\ry\n"}, {"x\ry\n"}},
      {{"ab", "cd", "e\nf\r"}, {"abcde\n", "f\r"}},
      {{"one\ntwo\n"}, {"one\n", "two\n"}},
      {{""}, {}},
  };
  for (const Case& c : cases) {
    LineSplitter splitter;
    std::vector<std::string> lines;
    auto collect = [&](Bytes line) { lines.emplace_back(line.begin(), line.end()); };
    for (const std::string& read : c.reads) splitter.feed(bytes(read), collect);
    // Text without a line ending comes out only here; finish() returns nothing when no bytes are
    // left over, as with the empty read.
    if (auto rest = splitter.finish()) collect(std::move(*rest));
    EXPECT_EQ(lines, c.lines) << c.reads[0];
  }
}

TEST(OutputPieces, ALineLongerThanTheLimitComesInPiecesThatKeepUtf8CharactersWhole) {
  // In "abcdefg\xC3\xA9z\n" the eighth byte is C3, so the cut moves back to 7 to keep the
  // character whole; the three-byte character after "abcdef" moves it back to 6. A run of
  // continuation bytes has no character start to move back to and is cut at 8.
  struct Case {
    std::vector<std::string> reads;
    std::vector<std::string> pieces;
  };
  // A limit of 8 bytes; "\xC3\xA9" is one character, "\xE2\x82\xAC" another.
  const Case cases[] = {
      {{"abcdefgh"}, {"abcdefgh"}},
      {{"abcdefghij\n"}, {"abcdefgh", "ij\n"}},
      {{"abcd", "efghijklmnopqrstu"}, {"abcdefgh", "ijklmnop", "qrstu"}},
      {{"abcdefg\xC3\xA9z\n"}, {"abcdefg", "\xC3\xA9z\n"}},
      {{"abcdef\xE2\x82\xAC\n"}, {"abcdef", "\xE2\x82\xAC\n"}},
      {{"\x80\x80\x80\x80\x80\x80\x80\x80\x80\n"}, {"\x80\x80\x80\x80\x80\x80\x80\x80", "\x80\n"}},
  };
  for (const Case& c : cases) {
    LineSplitter splitter(8);
    std::vector<std::string> pieces;
    auto collect = [&](Bytes piece) { pieces.emplace_back(piece.begin(), piece.end()); };
    for (const std::string& read : c.reads) splitter.feed(bytes(read), collect);
    if (auto rest = splitter.finish()) collect(std::move(*rest));
    EXPECT_EQ(pieces, c.pieces) << c.reads[0];
  }
  // The shell's own limit: 16 MiB a piece, whatever the reads.
  LineSplitter splitter;
  std::vector<std::size_t> sizes;
  const Bytes read(8192, 'a');
  // 2048 reads of 8192 bytes make 16 MiB, so 4097 reads fill two pieces exactly and leave 8192
  // bytes for finish().
  for (int i = 0; i < 2 * 2048 + 1; ++i) splitter.feed(read, [&](Bytes piece) { sizes.push_back(piece.size()); });
  EXPECT_EQ(sizes, (std::vector<std::size_t>{LineSplitter::kMaxLine, LineSplitter::kMaxLine}));
  EXPECT_EQ(LineSplitter::kMaxLine, std::size_t{16} << 20);
  EXPECT_EQ(splitter.finish()->size(), 8192u);
}

TEST(OutputPieces, ProcessEventsAreCompactJsonInTheirKeyOrder) {
  const OutputEncoding utf8{}, raw{OutputEncoding::Kind::Raw, {}};
  EXPECT_EQ(process_event_json({ProcessEvent::Kind::Stdout, bytes("a\"\n"), {}, {}}, utf8),
            R"({"event":"Stdout","payload":"a\"\n"})");
  EXPECT_EQ(process_event_json({ProcessEvent::Kind::Stderr, bytes("\x01\xFF"), {}, {}}, raw),
            R"({"event":"Stderr","payload":[1,255]})");
  // Output that fails strict decoding is reported as an Error event carrying the decoder's
  // message, in place of the Stdout event.
  EXPECT_EQ(process_event_json({ProcessEvent::Kind::Stdout, bytes("\xFF"), {}, {}}, utf8),
            R"({"event":"Error","payload":"invalid utf-8 sequence of 1 bytes from index 0"})");
  // A missing code or signal is written as null, so both keys are present either way.
  EXPECT_EQ(process_event_json({ProcessEvent::Kind::Terminated, {}, {}, {std::nullopt, 9}}, utf8),
            R"({"event":"Terminated","payload":{"code":null,"signal":9}})");
  EXPECT_EQ(process_event_json({ProcessEvent::Kind::Terminated, {}, {}, {3, std::nullopt}}, utf8),
            R"({"event":"Terminated","payload":{"code":3,"signal":null}})");
}

}  // namespace
}  // namespace bw::services::shell
