/*
 * Builds and fills the fields that show the cursors' times and each channel's measures. The
 * constructor creates every field once; afterwards showReadouts() writes the model's figures into
 * them or empties them all. Fields and values are matched by position alone, so the table in
 * buildChannel() and the array in showReadouts() must keep the same order.
 */
#include "ui/viewer/record_readouts.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QVBoxLayout>

#include "ui/common/readout.h"

namespace tramilo {

RecordReadouts::RecordReadouts(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* times = new QFormLayout;
    times_[0] = makeReadout(QStringLiteral("t1"), QStringLiteral("Temps du curseur 1 (s)"), this);
    times_[1] = makeReadout(QStringLiteral("t2"), QStringLiteral("Temps du curseur 2 (s)"), this);
    times_[2] = makeReadout(QStringLiteral("Δt"), QStringLiteral("Écart de temps entre les curseurs (s)"), this);
    times->addRow(QStringLiteral("t1 ="), times_[0]);
    times->addRow(QStringLiteral("t2 ="), times_[1]);
    times->addRow(QStringLiteral("|Δt| ="), times_[2]);
    column->addLayout(times);
    column->addWidget(buildChannel(1));
    column->addWidget(buildChannel(2));
    // The stretch takes the spare height, so the groups stay packed at the top.
    column->addStretch(1);
}

// Fills channels_[k - 1] for k = 1 or 2. The constructor calls it for both, because
// setChannelName() and showReadouts() use these pointers without testing them.
QGroupBox* RecordReadouts::buildChannel(int k)
{
    Channel& c = channels_[static_cast<std::size_t>(k - 1)];
    c.group = new QGroupBox(this);
    auto* form = new QFormLayout(c.group);
    const QString between = QStringLiteral(" des échantillons entre les curseurs");
    // Caption, name and tooltip of each field, in the order of Channel::fields.
    const std::array<std::array<QString, 3>, 9> fields{{
        {QStringLiteral("Y1 ="), QStringLiteral("Y1"), QStringLiteral("Valeur au curseur 1")},
        {QStringLiteral("Y2 ="), QStringLiteral("Y2"), QStringLiteral("Valeur au curseur 2")},
        {QStringLiteral("|ΔY| ="), QStringLiteral("ΔY"), QStringLiteral("Écart de valeur entre les curseurs")},
        {QStringLiteral("Min"), QStringLiteral("Min"), QStringLiteral("Minimum") + between},
        {QStringLiteral("Max"), QStringLiteral("Max"), QStringLiteral("Maximum") + between},
        {QStringLiteral("Moyenne"), QStringLiteral("Moyenne"), QStringLiteral("Moyenne") + between},
        {QStringLiteral("RMS"), QStringLiteral("RMS"), QStringLiteral("Valeur efficace, moyenne comprise,") + between},
        {QStringLiteral("Crête à crête"), QStringLiteral("Crête à crête"),
         QStringLiteral("Écart entre maximum et minimum") + between},
        {QStringLiteral("Échantillons"), QStringLiteral("Échantillons"),
         QStringLiteral("Nombre d'échantillons entre les curseurs, ceux des curseurs compris")},
    }};
    for (std::size_t f = 0; f < fields.size(); ++f) {
        // The channel number goes into the name, so that the same field of the two groups can be
        // told apart: "Min 1" and "Min 2".
        c.fields[f] = makeReadout(QStringLiteral("%1 %2").arg(fields[f][1]).arg(k), fields[f][2], c.group);
        form->addRow(fields[f][0], c.fields[f]);
    }
    return c.group;
}

void RecordReadouts::setChannelName(int k, const QString& name)
{
    channels_[static_cast<std::size_t>(k - 1)].group->setTitle(name);
}

void RecordReadouts::showReadouts(const RecordViewerModel::Readouts& r)
{
    // Every field is emptied, so no figure from an earlier position of the cursors stays in view
    // once they are hidden.
    if (!r.shown) {
        for (QLineEdit* e : times_) e->clear();
        for (const Channel& c : channels_)
            for (QLineEdit* e : c.fields) e->clear();
        return;
    }
    showReadout(*times_[0], r.t1);
    showReadout(*times_[1], r.t2);
    showReadout(*times_[2], r.dt);
    for (std::size_t k = 0; k < 2; ++k) {
        const RecordViewerModel::ChannelReadouts& c = r.channel[k];
        const SpanSums& s = c.span;
        // Same order as the table in buildChannel(): a value put in or moved here must be put in
        // or moved there too. The sample count becomes a double to share the array, which is exact
        // up to 2^53.
        const std::array<double, 9> values{c.y1,    c.y2,   c.dy,         s.min, s.max, s.mean(),
                                           s.rms(), s.peakToPeak(), static_cast<double>(s.count)};
        for (std::size_t f = 0; f < values.size(); ++f) showReadout(*channels_[k].fields[f], values[f]);
    }
}

}  // namespace tramilo
