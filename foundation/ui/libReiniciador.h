#pragma once
// Restarts the program: starts a new instance of the executable with a switch naming this
// process, and a new instance waits for its parent to end before it goes on, so that the
// single-instance guard and the database file are free.
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

namespace foundation::ui {

// "--kovrinex-reinicio=" + the parent's process id, as one argument.
inline constexpr const char* SwitchReinicio = "--kovrinex-reinicio=";

class TReiniciador : public QObject {
    Q_OBJECT
  public:
    // Argumentos: the process's arguments without the executable's name (empty: those of
    // the running application).
    explicit TReiniciador(QObject* owner = nullptr, const QStringList& Argumentos = {});

    int TempoEspera = 30000;
    bool ForcarFechamento = false;
    bool RepassarParametros = true;
    std::function<void()> OnAntesReiniciar;
    // The executable started by Reiniciar (empty: the running one).
    QString Executavel;

    int PIDPai() const { return pidPai_; }
    // The value after the last switch of the list (case ignored), 0 when none or not a number.
    static int LePIDPai(const QStringList& argumentos);

    // After the owner was built: waits once per process for the parent.
    void Loaded();
    // Waits for the parent when it is still running and is this same program.
    void AguardarProcessoAnterior();

    // The new instance's arguments: the switch with this process's id, then (when
    // RepassarParametros) the other arguments except earlier switches, each unchanged.
    QStringList MontaParametros() const;
    // The same as one command-line text: arguments joined by a blank, one holding a blank
    // and not starting with a double quote enclosed in double quotes.
    QString MontaParametrosTexto() const;

    // Starts the new instance (detached, same working folder and data folder) and asks the
    // application to quit. False when it could not be started; then nothing else happens.
    bool Reiniciar();

  private:
    QStringList argumentos_;
    int pidPai_ = 0;
};

// Waits for the process Pid to end, at most TempoEspera ms, only when /proc shows it runs
// the same executable as this process; with Forcar, kills it when the wait runs out and
// waits 5000 ms more. True when the process is gone afterwards (or was never there).
bool AguardaProcessoMesmoPrograma(int Pid, int TempoEspera, bool Forcar);
// Whether /proc/<Pid>/exe is the running executable.
bool MesmoPrograma(int Pid);

}  // namespace foundation::ui
