// Breaking pop-up message text into lines that fit the pop-up's width.
#include "PopupText.h"

#include "ProgramFont.h"

#include <QFontMetrics>
#include <QStringList>

// Splits the text at newlines and fills each line greedily with words, measuring every candidate
// in the font the pop-ups use. A word too wide for a line of its own is cut into the longest
// pieces that fit, and its remainder starts the next line, where further words may join it.
QString wrapPopupText(const QString& text, int width)
{
    const QFontMetrics metrics(programFont(5, 1));
    QStringList out;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QString line;
        for (QString word : paragraph.split(QLatin1Char(' '))) {
            const QString joined = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
            if (metrics.horizontalAdvance(joined) <= width) {
                line = joined;
                continue;
            }
            if (!line.isEmpty())
                out << line;
            line.clear();
            while (metrics.horizontalAdvance(word) > width) {
                int n = word.size() - 1;
                while (n > 1 && metrics.horizontalAdvance(word.left(n)) > width)
                    --n;
                out << word.left(n);
                word = word.mid(n);
            }
            line = word;
        }
        // An empty paragraph also ends up here, so blank lines in the message survive.
        out << line;
    }
    return out.join(QLatin1Char('\n'));
}
