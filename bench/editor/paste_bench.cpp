// Pasted HTML to blocks on word-processor HTML of 256 KiB, 512 KiB and 1 MiB, beside the
// toolkit's own HTML reader (QTextDocument::setHtml) on the same text: the converter should be
// no slower, and its time should grow linearly with the size.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QString>
#include <QTextDocument>

#include <string>

#include "velto_present/editor/html.hpp"

namespace {

// One page's worth of what a word processor puts on the clipboard: styled paragraphs, a
// numbered and a bulleted list in list paragraphs, and a small table.
std::string unit(int n) {
    const std::string i = std::to_string(n);
    std::string out;
    out += "<p class=MsoNormal style='margin-bottom:6.0pt;line-height:115%'><span lang=EN-GB "
           "style='font-size:11.0pt;font-family:\"Calibri\",sans-serif'>Paragraph " + i +
           " of the pasted text, with <b>bold</b>, <i>italic</i> and <span style='font-family:Consolas'>code</span> "
           "words&nbsp;and a <a href=\"https://example.org/page?id=" + i + "&amp;x=1\">link</a>.<o:p></o:p></span></p>\r\n";
    for (int k = 1; k <= 3; ++k) {
        out += "<p class=MsoListParagraphCxSpMiddle style='margin-left:36.0pt;mso-add-space:auto;text-indent:-18.0pt;"
               "mso-list:l0 level" + std::to_string(k == 3 ? 2 : 1) +
               " lfo1'><![if !supportLists]><span style='mso-fareast-font-family:Calibri'><span style='mso-list:Ignore'>" +
               std::to_string(k) + ".<span style='font:7.0pt \"Times New Roman\"'>&nbsp;&nbsp;&nbsp;</span></span></span>"
               "<![endif]>Item " + std::to_string(k) + " of list " + i + "<o:p></o:p></p>\r\n";
    }
    out += "<table class=MsoTableGrid border=1 cellspacing=0 cellpadding=0 style='border-collapse:collapse'>\r\n"
           "<tr><td width=300 valign=top style='width:225.4pt'><p class=MsoNormal><b>Name</b><o:p></o:p></p></td>"
           "<td width=300 valign=top><p class=MsoNormal><b>Value</b><o:p></o:p></p></td></tr>\r\n"
           "<tr><td><p class=MsoNormal>row " + i + "<o:p></o:p></p></td><td colspan=1><p class=MsoNormal>" + i +
           "<o:p></o:p></p></td></tr>\r\n</table>\r\n<p class=MsoNormal><o:p>&nbsp;</o:p></p>\r\n";
    return out;
}

std::string wordHtml(std::size_t size) {
    std::string out =
        "Version:1.0\r\nStartHTML:0000000105\r\nEndHTML:0000000000\r\nStartFragment:0000000000\r\n"
        "<html xmlns:o=\"urn:schemas-microsoft-com:office:office\"><head><meta charset=utf-8><style><!-- p.MsoNormal "
        "{margin:0cm; font-size:11.0pt;} --></style><!--[if gte mso 9]><xml><o:OfficeDocumentSettings/></xml><![endif]-->"
        "</head><body lang=EN-GB style='tab-interval:36.0pt'><!--StartFragment-->\r\n";
    for (int n = 0; out.size() < size; ++n) out += unit(n);
    return out + "<!--EndFragment--></body></html>";
}

void BM_BlocksFromHtml(benchmark::State& state) {
    const std::string html = wordHtml(static_cast<std::size_t>(state.range(0)) << 10);
    std::size_t blocks = 0;
    for (auto _ : state) {
        const auto result = present::blocksFromHtml(html);
        blocks = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["blocks"] = static_cast<double>(blocks);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_BlocksFromHtml)->Arg(256)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_TextDocumentSetHtml(benchmark::State& state) {
    const std::string html = wordHtml(static_cast<std::size_t>(state.range(0)) << 10);
    const QString text = QString::fromStdString(html.substr(html.find('<')));
    for (auto _ : state) {
        QTextDocument document;
        document.setHtml(text);
        benchmark::DoNotOptimize(document.blockCount());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_TextDocumentSetHtml)->Arg(256)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
