#include "kanaton/sendtext.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "vcl/codepage.h"

namespace kanaton {

namespace {

// The table as written: each character of `inputs` is one input, in the
// order it is compared; `output` is the half-width text sent for it.
struct RowSource {
  const char16_t* inputs;
  const char16_t* output;
};

constexpr RowSource kRows[] = {
    // Plain kana; the vowels, つ, や, ゆ and よ also in their small forms.
    {u"あアぁァ", u"ｱ"}, {u"いイぃィ", u"ｲ"}, {u"うウぅゥ", u"ｳ"}, {u"えエぇェ", u"ｴ"},
    {u"おオぉォ", u"ｵ"}, {u"かカ", u"ｶ"},     {u"きキ", u"ｷ"},     {u"くク", u"ｸ"},
    {u"けケ", u"ｹ"},     {u"こコ", u"ｺ"},     {u"さサ", u"ｻ"},     {u"しシ", u"ｼ"},
    {u"すス", u"ｽ"},     {u"せセ", u"ｾ"},     {u"そソ", u"ｿ"},     {u"たタ", u"ﾀ"},
    {u"ちチ", u"ﾁ"},     {u"つツっッ", u"ﾂ"}, {u"てテ", u"ﾃ"},     {u"とト", u"ﾄ"},
    {u"なナ", u"ﾅ"},     {u"にニ", u"ﾆ"},     {u"ぬヌ", u"ﾇ"},     {u"ねネ", u"ﾈ"},
    {u"のノ", u"ﾉ"},     {u"はハ", u"ﾊ"},     {u"ひヒ", u"ﾋ"},     {u"ふフ", u"ﾌ"},
    {u"へヘ", u"ﾍ"},     {u"ほホ", u"ﾎ"},     {u"まマ", u"ﾏ"},     {u"みミ", u"ﾐ"},
    {u"むム", u"ﾑ"},     {u"めメ", u"ﾒ"},     {u"もモ", u"ﾓ"},     {u"やヤゃャ", u"ﾔ"},
    {u"ゐヰ", u"!"},     {u"ゆユゅュ", u"ﾕ"}, {u"ゑヱ", u"#"},     {u"よヨょョ", u"ﾖ"},
    {u"らラ", u"ﾗ"},     {u"りリ", u"ﾘ"},     {u"るル", u"ﾙ"},     {u"れレ", u"ﾚ"},
    {u"ろロ", u"ﾛ"},     {u"わワ", u"ﾜ"},     {u"をヲ", u"ｦ"},     {u"んン", u"ﾝ"},
    // Voiced and semi-voiced kana: the plain kana and its mark.
    {u"がガ", u"ｶﾞ"}, {u"ぎギ", u"ｷﾞ"}, {u"ぐグ", u"ｸﾞ"}, {u"げゲ", u"ｹﾞ"}, {u"ごゴ", u"ｺﾞ"},
    {u"ざザ", u"ｻﾞ"}, {u"じジ", u"ｼﾞ"}, {u"ずズ", u"ｽﾞ"}, {u"ぜゼ", u"ｾﾞ"}, {u"ぞゾ", u"ｿﾞ"},
    {u"だダ", u"ﾀﾞ"}, {u"ぢヂ", u"ﾁﾞ"}, {u"づヅ", u"ﾂﾞ"}, {u"でデ", u"ﾃﾞ"}, {u"どド", u"ﾄﾞ"},
    {u"ばバ", u"ﾊﾞ"}, {u"びビ", u"ﾋﾞ"}, {u"ぶブ", u"ﾌﾞ"}, {u"べベ", u"ﾍﾞ"}, {u"ぼボ", u"ﾎﾞ"},
    {u"ぱパ", u"ﾊﾟ"}, {u"ぴピ", u"ﾋﾟ"}, {u"ぷプ", u"ﾌﾟ"}, {u"ぺペ", u"ﾍﾟ"}, {u"ぽポ", u"ﾎﾟ"},
    // Signs: prolonged sound (and the full-width minus), the voicing marks,
    // brackets, comma, full stop and the full-width space.
    {u"ー－", u"ｰ"}, {u"゛", u"ﾞ"}, {u"゜", u"ﾟ"}, {u"（「", u"[ﾙﾑ]"}, {u"）」", u"[ｶﾀ]"},
    {u"、", u"[ﾝﾑ]"}, {u"。", u"[ﾝﾍ]"}, {u"\u3000", u" "},
};

std::vector<SendTextRow> MakeTable() {
  std::vector<SendTextRow> table;
  table.reserve(std::size(kRows));
  for (const RowSource& source : kRows) {
    SendTextRow row;
    for (const char16_t* p = source.inputs; *p != 0; ++p) {
      row.inputs.push_back(vcl::WideToAnsi(std::u16string_view(p, 1)));
    }
    row.output = vcl::WideToAnsi(source.output);
    table.push_back(std::move(row));
  }
  return table;
}

}  // namespace

const std::vector<SendTextRow>& SendTextTable() {
  static const std::vector<SendTextRow> table = MakeTable();
  return table;
}

std::string_view ConvertCharacter(std::string_view cp932Character) {
  for (const SendTextRow& row : SendTextTable()) {
    for (const std::string& input : row.inputs) {
      if (input == cp932Character) return row.output;
    }
  }
  return kUnknownOutput;
}

std::string BuildSendText(const std::string& practiceText, int practiceLength, bool withSignals) {
  std::string sendText;
  if (withSignals) sendText += kStartSignal;

  if (practiceLength > 0) {
    const std::u16string characters = vcl::AnsiToWide(practiceText);
    // Each distinct character is looked up once; a long exercise repeats
    // the same few dozen kana.
    std::unordered_map<char16_t, std::string_view> converted;
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(practiceLength), characters.size());
    for (std::size_t i = 0; i < n; ++i) {
      const char16_t unit = characters[i];
      auto it = converted.find(unit);
      if (it == converted.end()) {
        const std::string cp932 = vcl::WideToAnsi(std::u16string_view(&unit, 1));
        it = converted.emplace(unit, ConvertCharacter(cp932)).first;
      }
      sendText += it->second;
    }
  }

  if (withSignals) sendText += kEndSignal;
  return sendText;
}

}  // namespace kanaton
