// The tokenizers' shortcuts (the word and symbol roads, the runs over
// quoted text and line comments, the keyword table) against the plain
// character loop that a dialect with scanning hooks goes through: the same
// tokens, blanks, kinds, positions and completeness on random texts of the
// characters where the roads part, under the default settings and under
// settings that move characters between the sets.

#include "metadata/uTokenizer.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <functional>
#include <memory>
#include <string>

namespace
{

// The dialect with its hooks switched on: every token through the loop
// that looks at one character at a time.
template <class T> class TCharLoop : public T
{
public:
    TCharLoop() { this->m_useScanHook = true; }
};

struct DialectPair {
    const char *name;
    std::function<std::unique_ptr<TTokenizer>()> shortcut;
    std::function<std::unique_ptr<TTokenizer>()> loop;
};

template <class T> DialectPair Pair(const char *name)
{
    return {name, [] { return std::make_unique<T>(); }, [] { return std::make_unique<TCharLoop<T>>(); }};
}

struct Setting {
    const char *name;
    std::function<void(TTokenizer &)> apply;
};

std::string Describe(const TToken &t)
{
    return "'" + t.Text.toStdString() + "' blanks '" + t.Blanks.toStdString() + "' at " +
           std::to_string(t.Position) + " line " + std::to_string(t.Line) + " column " +
           std::to_string(t.Column) + " flags " + std::to_string(t.Flags) + " complete " +
           std::to_string(t.Complete);
}

QString RandomText(QRandomGenerator &random)
{
    // Letters that end words, start exponents and prefix strings, digits,
    // blanks and line ends, every symbol and quote of the dialects, units
    // above ASCII (one folds to an ASCII letter) and a null.
    static const QString alphabet = QStringLiteral("abENxe_019 \t\r\n,.()+-*/<>=!|[]'\"`#$@:;\\~%&?^{}") +
                                    QChar(0xE9) + QChar(0x100) + QChar(0x212A) + QChar(u'\0');
    static const char *const pieces[] = {"SELECT", "select", "Go",   "N'",  "--",      "/*",   "*/",
                                         "1E+5",   "2e-",    "0x1F", "]]",  "''",      "\"\"", "\r\n",
                                         "<>",     "!=",     "$$",   "KEY", "end-exec"};
    QString text;
    const int length = int(random.bounded(48));
    while (text.size() < length) {
        if (random.bounded(4) == 0)
            text += QString::fromLatin1(pieces[random.bounded(int(std::size(pieces)))]);
        else
            text += alphabet[random.bounded(int(alphabet.size()))];
    }
    return text;
}

TEST(TokenizerShortcuts, AgreeWithTheCharacterLoop)
{
    const std::vector<DialectPair> dialects = {
        Pair<TMSSQLTokenizer>("T-SQL"),  Pair<TMSSQLTokenizerEx>("T-SQL editor"),
        Pair<TMySQLTokenizer>("MySQL"),  Pair<TMySQLTokenizerEx>("MySQL editor"),
        Pair<TIBTokenizer>("InterBase"), Pair<TDB2Tokenizer>("DB2"),
        Pair<TOraTokenizer>("Oracle"),   Pair<TOraTokenizerEx>("Oracle editor"),
    };
    const std::vector<Setting> settings = {
        {"default", [](TTokenizer &) {}},
        {"no blanks kept, comments skipped",
         [](TTokenizer &t) {
             t.KeepBlanks = false;
             t.SkipComments = true;
         }},
        {"no keywords or identifiers",
         [](TTokenizer &t) {
             t.DetectKeywords = false;
             t.DetectIdentifiers = false;
         }},
        {"a letter as a symbol", [](TTokenizer &t) { t.SymbolChars.Add(u'x'); }},
        {"a digit as a blank", [](TTokenizer &t) { t.BlankChars.Add(u'1'); }},
        {"line feed and null as word characters",
         [](TTokenizer &t) {
             t.BlankChars.Remove(u'\n');
             t.BlankChars.Remove(u'\0');
         }},
        {"a quote opened by a letter",
         [](TTokenizer &t) { t.IdentifierQuotes.AddQuote(u'N', u'N', true, TIdentifierQuote::qkString); }},
        {"a quote above Latin-1",
         [](TTokenizer &t) {
             t.IdentifierQuotes.AddQuote(QChar(0x100), u'~', false, TIdentifierQuote::qkIdentifier);
         }},
        {"a comment and an operator of a symbol",
         [](TTokenizer &t) {
             t.CommentStrings.AddComment(QStringLiteral(","), QStringLiteral(";"), false);
             t.Operators.AddOperator(QStringLiteral("::"));
         }},
        {"keywords of the caller",
         [](TTokenizer &t) { t.LoadKeywords(QStringLiteral("a,x,SELECT,e,\"N,a\",zz_1")); }},
    };
    QRandomGenerator random(57);
    std::vector<QString> texts;
    for (int i = 0; i < 600; ++i)
        texts.push_back(RandomText(random));
    for (const DialectPair &d : dialects) {
        for (const Setting &s : settings) {
            SCOPED_TRACE(std::string(d.name) + ", " + s.name);
            std::unique_ptr<TTokenizer> fast = d.shortcut(), slow = d.loop();
            s.apply(*fast);
            s.apply(*slow);
            for (const QString &text : texts) {
                fast->SetText(text);
                slow->SetText(text);
                for (qsizetype n = 0; n <= text.size() + 1; ++n) {
                    const TToken &a = fast->NextToken();
                    const TToken &b = slow->NextToken();
                    ASSERT_EQ(Describe(a), Describe(b))
                        << "token " << n << " of \"" << text.toStdString() << "\"";
                    ASSERT_EQ(fast->Position(), slow->Position()) << text.toStdString();
                    ASSERT_EQ(fast->Line(), slow->Line()) << text.toStdString();
                    ASSERT_EQ(fast->Column(), slow->Column()) << text.toStdString();
                    if (a.Has(tknEnd))
                        break;
                }
            }
        }
    }
}

// The keyword lookup answers as a case-insensitive search of the list:
// the dialects' own lists and a caller's, for keywords in any case, words a
// letter off, cut short or grown, and words with units above ASCII, one of
// which folds to an ASCII letter.
TEST(TokenizerShortcuts, KeywordsAsTheListHasThem)
{
    std::vector<std::unique_ptr<TTokenizer>> tokenizers;
    tokenizers.push_back(std::make_unique<TMSSQLTokenizer>());
    tokenizers.push_back(std::make_unique<TPgSQLTokenizer>());
    tokenizers.push_back(std::make_unique<TDB2Tokenizer>());
    tokenizers.push_back(std::make_unique<TOraTokenizer>());
    tokenizers.push_back(std::make_unique<TMSSQLTokenizer>());
    tokenizers.back()->LoadKeywords(QStringLiteral("a,Go,x_1,END-EXEC,\"key\""));
    QRandomGenerator random(1957);
    for (const auto &t : tokenizers) {
        SCOPED_TRACE(t->DialectCode());
        const QStringList list = t->Keywords;
        auto inList = [&](QStringView word) {
            for (const QString &k : list)
                if (QStringView(k).compare(word, Qt::CaseInsensitive) == 0)
                    return true;
            return false;
        };
        std::vector<QString> words = {QString(), QStringLiteral("_"), QString(70, u'a'),
                                      QStringLiteral("\u212Aey"), QStringLiteral("s\u017Fl")};
        for (const QString &k : list) {
            words.push_back(k);
            words.push_back(k.toLower());
            words.push_back(k.left(k.size() - 1));
            words.push_back(k + QChar(u'a' + random.bounded(26)));
            QString changed = k;
            changed[random.bounded(int(k.size()))] = QChar(u'a' + random.bounded(26));
            words.push_back(changed);
            QString wide = k;
            wide[random.bounded(int(k.size()))] = QChar(0xE9);
            words.push_back(wide);
        }
        for (const QString &w : words)
            EXPECT_EQ(t->IsKeyword(w), inList(w)) << w.toStdString();
    }
}

} // namespace
