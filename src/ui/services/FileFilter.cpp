#include "ui/services/FileFilter.h"

namespace qrn::ui {

namespace {

// "*.bin;bin" → "*.bin *.bin": a bare extension is taken as "*.ext", "*.*" as every file.
QString QtPatterns(const QString& patterns) {
    QStringList out;
    for (QString pattern : patterns.split(u';', Qt::SkipEmptyParts)) {
        pattern = pattern.trimmed();
        if (pattern == u"*.*")
            pattern = QStringLiteral("*");
        else if (!pattern.contains(u'*') && !pattern.contains(u'?'))
            pattern = QStringLiteral("*.") + pattern;
        if (!out.contains(pattern)) out << pattern;
    }
    return out.join(u' ');
}

}  // namespace

QStringList QtFileFilters(const std::string& filter) {
    const QStringList parts = QString::fromStdString(filter).split(u'|');
    QStringList filters;
    // Pairs of caption and patterns; an empty caption ends the list.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString caption = parts[i].trimmed();
        QString patterns = QtPatterns(parts[i + 1]);
        if (caption.isEmpty() && patterns.isEmpty()) break;
        // "*.*|" with nothing after it: a pattern where a caption should be.
        if (patterns.isEmpty() && caption.contains(u'*')) patterns = QtPatterns(caption);
        if (patterns.isEmpty()) continue;
        // The caption may already name its patterns ("Files(*.avi)"): Qt wants a blank before them.
        const qsizetype open = caption.indexOf(u'(');
        if (open > 0) caption = caption.left(open).trimmed();
        if (caption.isEmpty()) caption = patterns;
        filters << QStringLiteral("%1 (%2)").arg(caption, patterns);
    }
    return filters;
}

}  // namespace qrn::ui
