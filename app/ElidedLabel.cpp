#include "app/ElidedLabel.h"

#include <QEvent>
#include <QLabel>

namespace {

// The whole text as a tool tip: escaped, for a tool tip that looks like markup
// is read as markup, and in lines short enough for any screen, for a file
// name need not have a single blank to wrap at.
QString ToolTipOf(const QString& text)
{
    constexpr qsizetype LineLength = 80;
    QStringList lines;
    for (qsizetype start = 0; start < text.size();) {
        qsizetype length = qMin(LineLength, text.size() - start);
        if (start + length < text.size() && text.at(start + length - 1).isHighSurrogate())
            ++length;
        lines << text.mid(start, length).toHtmlEscaped();
        start += length;
    }
    return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(lines.join(QStringLiteral("<br>")));
}

// Lives as a child of its label and elides the label's text anew whenever the
// label's width or font changes.
class TElider : public QObject {
public:
    explicit TElider(QLabel* label)
        : QObject(label)
        , Label(label)
    {
        setObjectName(Name);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(false);
        label->setSizePolicy(QSizePolicy::Ignored, label->sizePolicy().verticalPolicy());
        label->installEventFilter(this);
    }

    void SetText(const QString& text)
    {
        Whole = text;
        Elide();
    }

    static inline const QString Name = QStringLiteral("ElidedText");
    QString Whole;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::FontChange:
            Elide();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void Elide()
    {
        // A label not yet shown has no width of its own to fit.
        const int room = Label->contentsRect().width() - 2 * Label->margin();
        const QString shown = Label->isVisible()
            ? Label->fontMetrics().elidedText(Whole, Qt::ElideMiddle, room)
            : Whole;
        Label->setText(shown);
        Label->setToolTip(shown == Whole ? QString() : ToolTipOf(Whole));
    }

    QLabel* Label;
};

TElider* EliderOf(const QLabel* label)
{
    return static_cast<TElider*>(label->findChild<QObject*>(TElider::Name, Qt::FindDirectChildrenOnly));
}

} // namespace

void ShowElided(QLabel* label, const QString& text)
{
    TElider* elider = EliderOf(label);
    if (!elider)
        elider = new TElider(label);
    elider->SetText(text);
}

QString ElidedLabelText(const QLabel* label)
{
    const TElider* elider = EliderOf(label);
    return elider ? elider->Whole : label->text();
}
