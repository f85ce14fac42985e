#include "ui/template_dlg.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>

#include <algorithm>

#include "ui/resources.h"

namespace {

const CDlgTemplate& TemplateOf(unsigned nId)
{
    const CDlgTemplate* pTemplate = FindDlgTemplate(nId);
    Q_ASSERT(pTemplate);
    return *pTemplate;
}

// Size of the platform's standard icon, as a static icon control shows it.
constexpr int kIconSize = 32;

}  // namespace

CTemplateDlg::CTemplateDlg(unsigned nIdTemplate, QWidget* pParent)
    : QDialog(pParent), m_template(TemplateOf(nIdTemplate)), m_menuSystem(this)
{
    // A fixed frame: no resizing and no maximize box. An application window is a normal
    // top-level window to the window manager, so that it gets a task-bar entry.
    Qt::WindowFlags flags = (m_template.nStyle & DLG_APPWINDOW) ? Qt::Window : Qt::Dialog;
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (m_template.nStyle & DLG_SYSMENU)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (m_template.nStyle & DLG_MINIMIZEBOX)
        flags |= Qt::WindowMinimizeButtonHint;
    setWindowFlags(flags);
    setWindowTitle(QString::fromLocal8Bit(m_template.pszCaption));

    if (m_template.nStyle & DLG_MINIMIZEBOX)
        m_menuSystem.addAction(tr("Mi&nimize"))->setData(SYSCMD_MINIMIZE);
    if (m_template.nStyle & DLG_SYSMENU) {
        m_menuSystem.addAction(tr("&Close") + QStringLiteral("\tAlt+F4"))->setData(SYSCMD_CLOSE);
        auto* pShortcut = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this);
        connect(pShortcut, &QShortcut::activated, this, [this] { ShowSystemMenu(mapToGlobal(QPoint(0, 0))); });
    }
}

int CTemplateDlg::DoModal()
{
    // A dialog without a parent is owned by the active window, as the platform's dialogs
    // are: it opens over that window and blocks it.
    QWidget* pOwner = parentWidget() ? nullptr : QApplication::activeWindow();
    if (pOwner == this)
        pOwner = nullptr;
    if (pOwner)
        setParent(pOwner, windowFlags());
    const int nResult = exec();
    if (pOwner)
        setParent(nullptr, windowFlags());
    return nResult;
}

QWidget* CTemplateDlg::GetDlgItem(int nId) const
{
    for (const auto& item : m_listItems) {
        if (item.first == nId)
            return item.second;
    }
    return nullptr;
}

QRect CTemplateDlg::MapDialogRect(const QRect& rcUnits) const
{
    // The platform's base units: the average width of the Latin letters, rounded, and the
    // character height.
    const QFontMetrics fm(font());
    const int nBaseX = (fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 + 1) / 2;
    const int nBaseY = fm.height();
    const auto scale = [](int nUnits, int nBase, int nDiv) { return (nUnits * nBase + nDiv / 2) / nDiv; };
    const int nLeft = scale(rcUnits.left(), nBaseX, 4);
    const int nTop = scale(rcUnits.top(), nBaseY, 8);
    const int nRight = scale(rcUnits.left() + rcUnits.width(), nBaseX, 4);
    const int nBottom = scale(rcUnits.top() + rcUnits.height(), nBaseY, 8);
    return QRect(nLeft, nTop, nRight - nLeft, nBottom - nTop);
}

void CTemplateDlg::setVisible(bool bVisible)
{
    if (bVisible && !m_bCreated) {
        m_bCreated = true;
        CreateFromTemplate();
        DoDataExchange();
        BindMessageMap();
        if (OnInitDialog()) {
            for (const auto& item : m_listItems) {
                if (item.second->focusPolicy() & Qt::TabFocus) {
                    item.second->setFocus(Qt::TabFocusReason);
                    break;
                }
            }
        }
    }
    QDialog::setVisible(bVisible);
}

void CTemplateDlg::CreateFromTemplate()
{
    setFixedSize(MapDialogRect(QRect(0, 0, m_template.cx, m_template.cy)).size());
    QWidget* pPrevious = nullptr;
    for (std::size_t i = 0; i < m_template.nItems; ++i) {
        QWidget* pItem = CreateItem(m_template.pItems[i]);
        m_listItems.append({m_template.pItems[i].nId, pItem});
        if (pPrevious)
            setTabOrder(pPrevious, pItem);
        pPrevious = pItem;
    }
    for (std::size_t i = 0; i < m_template.nInit; ++i) {
        if (auto* pCombo = qobject_cast<QComboBox*>(GetDlgItem(m_template.pInit[i].nId)))
            pCombo->addItem(QString::fromLocal8Bit(m_template.pInit[i].pszText));
        else if (auto* pList = qobject_cast<QListWidget*>(GetDlgItem(m_template.pInit[i].nId)))
            pList->addItem(QString::fromLocal8Bit(m_template.pInit[i].pszText));
    }
    for (std::size_t i = 0; i < m_template.nItems; ++i) {
        auto* pCombo = qobject_cast<QComboBox*>(m_listItems[static_cast<qsizetype>(i)].second);
        if (pCombo && (m_template.pItems[i].nStyle & DIS_SORT))
            pCombo->model()->sort(0);
    }
}

QWidget* CTemplateDlg::CreateItem(const CDlgItemTemplate& item)
{
    const QString strText = item.pszText ? QString::fromLocal8Bit(item.pszText) : QString();
    QRect rc = MapDialogRect(QRect(item.x, item.y, item.cx, item.cy));
    QWidget* pWidget = nullptr;
    switch (item.eKind) {
    case EDlgItemKind::PushButton:
    case EDlgItemKind::DefPushButton: {
        auto* pButton = new QPushButton(strText, this);
        // Enter on a focused button is handled in keyPressEvent: the dialog has no default
        // button unless the template names one.
        pButton->setAutoDefault(false);
        pButton->setDefault(item.eKind == EDlgItemKind::DefPushButton);
        if (item.nId == IDOK)
            connect(pButton, &QPushButton::clicked, this, &QDialog::accept);
        else if (item.nId == IDCANCEL)
            connect(pButton, &QPushButton::clicked, this, &QDialog::reject);
        pWidget = pButton;
        break;
    }
    case EDlgItemKind::ComboBox: {
        auto* pCombo = new QComboBox(this);
        if (item.nStyle & DIS_DROPDOWN) {
            pCombo->setEditable(true);
            // Typed text never becomes an item; completion would change what the user typed.
            pCombo->setInsertPolicy(QComboBox::NoInsert);
            pCombo->setCompleter(nullptr);
        }
        // The template's height is that of the dropped-down list; the closed box is as high
        // as the font needs.
        rc.setHeight(pCombo->sizeHint().height());
        pWidget = pCombo;
        break;
    }
    case EDlgItemKind::ListBox: {
        auto* pList = new QListWidget(this);
        pList->setSelectionMode((item.nStyle & DIS_NOSEL) ? QAbstractItemView::NoSelection
                                                          : QAbstractItemView::SingleSelection);
        pList->setVerticalScrollBarPolicy((item.nStyle & DIS_VSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        pList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        pList->setUniformItemSizes(true);
        pWidget = pList;
        break;
    }
    case EDlgItemKind::Edit:
        pWidget = new QLineEdit(strText, this);
        break;
    case EDlgItemKind::Static: {
        auto* pLabel = new QLabel(strText, this);
        pLabel->setTextFormat(Qt::PlainText);
        pLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // The templates were laid out for a narrower font than some hosts have: a label grows
        // to the right rather than cut its text.
        rc.setWidth(std::max(rc.width(), pLabel->sizeHint().width()));
        pWidget = pLabel;
        break;
    }
    case EDlgItemKind::Icon: {
        auto* pLabel = new QLabel(this);
        pLabel->setPixmap(LoadIconResource(m_template.nIconId).pixmap(QSize(kIconSize, kIconSize), devicePixelRatioF()));
        // A static icon takes the icon's own size, whatever the template says.
        rc.setSize(QSize(kIconSize, kIconSize));
        pWidget = pLabel;
        break;
    }
    case EDlgItemKind::Progress: {
        auto* pProgress = new QProgressBar(this);
        pProgress->setRange(0, 100);
        pProgress->setValue(0);
        pProgress->setTextVisible(false);
        pWidget = pProgress;
        break;
    }
    }
    pWidget->setObjectName(QString::number(item.nId));
    pWidget->setAccessibleName(strText);
    pWidget->setGeometry(rc);
    if (item.nStyle & DIS_TABSTOP)
        pWidget->setFocusPolicy(Qt::StrongFocus);
    else if (pWidget->focusPolicy() != Qt::NoFocus)
        pWidget->setFocusPolicy(Qt::ClickFocus);
    return pWidget;
}

void CTemplateDlg::OnSysCommand(unsigned nId)
{
    switch (nId & 0xFFF0) {
    case SYSCMD_MINIMIZE:
        showMinimized();
        break;
    case SYSCMD_CLOSE:
        close();
        break;
    default:
        break;
    }
}

void CTemplateDlg::keyPressEvent(QKeyEvent* pEvent)
{
    const bool bEnter = pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter;
    if (!bEnter || (pEvent->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        QDialog::keyPressEvent(pEvent);
        return;
    }
    // Enter presses the focused push button, else the default one; with neither it is IDOK.
    QPushButton* pButton = qobject_cast<QPushButton*>(focusWidget());
    if (!pButton) {
        for (const auto& item : m_listItems) {
            auto* pCandidate = qobject_cast<QPushButton*>(item.second);
            if (pCandidate && pCandidate->isDefault()) {
                pButton = pCandidate;
                break;
            }
        }
    }
    if (pButton) {
        if (pButton->isEnabled())
            pButton->click();
    } else {
        accept();
    }
}

void CTemplateDlg::contextMenuEvent(QContextMenuEvent* pEvent)
{
    if (m_template.nStyle & DLG_SYSMENU)
        ShowSystemMenu(pEvent->globalPos());
}

void CTemplateDlg::ShowSystemMenu(const QPoint& ptGlobal)
{
    if (const QAction* pAction = m_menuSystem.exec(ptGlobal))
        OnSysCommand(pAction->data().toUInt());
}
