#include "app/ElidedLabel.h"

#include <QEvent>
#include <QLabel>

namespace {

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
        // A tool tip that looks like markup is read as markup: the whole text
        // goes in escaped.
        Label->setToolTip(shown == Whole ? QString()
                                         : QStringLiteral("<p style='white-space:pre'>%1</p>").arg(Whole.toHtmlEscaped()));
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
