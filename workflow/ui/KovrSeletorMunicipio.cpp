#include "workflow/ui/KovrSeletorMunicipio.h"

#include <QComboBox>

#include "foundation/KovrDB.h"
#include "foundation/KovrTools.h"
#include "foundation/ui/KovrDialogosQt.h"

namespace workflow::ui::telas {

using foundation::ui::TKovrComboQt;

TSeletorMunicipio::TSeletorMunicipio(QComboBox* UF, QComboBox* Municipio, TRecarga Recarga, TSaida Quando)
    : QObject(UF), uf_(UF), municipio_(Municipio), recarga_(Recarga) {
    setObjectName(QStringLiteral("SeletorMunicipio"));
    QObject::connect(uf_, &QComboBox::activated, this, [this] { UFEscolhida(); });
    AoSair(
        uf_, [this] { UFEscolhida(); }, Quando);
    QObject::connect(municipio_, &QComboBox::activated, this, [this] {
        if (AposMunicipio) AposMunicipio();
    });
    AoSair(
        municipio_,
        [this] {
            if (AposMunicipio) AposMunicipio();
        },
        Quando);
}

void TSeletorMunicipio::CarregaUFs() {
    foundation::TKovrDB db;
    TKovrComboQt c(uf_);
    db.CarregaComboUF(c);
}

void TSeletorMunicipio::RecarregaMunicipios() {
    if (recarga_ == TRecarga::LimpaMunicipio) municipio_->clear();
    TKovrComboQt c(municipio_);
    const std::string uf = UF();
    if (uf.empty()) {
        c.Limpa();
        return;
    }
    foundation::TKovrDB db;
    db.CarregaComboMunicipios(c, uf);
}

void TSeletorMunicipio::UFEscolhida() {
    RecarregaMunicipios();
    if (AposUF) AposUF();
}

void TSeletorMunicipio::Define(const std::string& UF, int CodMunicipio, const std::string& Municipio) {
    {
        TKovrComboQt c(uf_);
        foundation::LocalizaCombo(c, UF);
    }
    RecarregaMunicipios();
    TKovrComboQt m(municipio_);
    m.SetItemIndex(-1);
    if (CodMunicipio > 0) foundation::SelecionaComboCodigo(m, CodMunicipio);
    if (m.ItemIndex() < 0 && !Municipio.empty()) foundation::LocalizaCombo(m, Municipio);
}

void TSeletorMunicipio::Limpa() {
    uf_->setCurrentIndex(-1);
    municipio_->clear();
}

std::string TSeletorMunicipio::UF() const { return S(uf_->currentText().trimmed()); }

std::string TSeletorMunicipio::Municipio() const { return S(municipio_->currentText()); }

int TSeletorMunicipio::CodigoMunicipio() const {
    TKovrComboQt m(municipio_);
    return std::max(0, foundation::CodigoCombo(m));
}

}  // namespace workflow::ui::telas
