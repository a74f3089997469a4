#pragma once

#include "live2d_stage/model/live_mesh.h"
#include "live2d_stage/model/parameter_application.h"
#include "live2d_stage/model/tint_program.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QRectF>

#include <optional>
#include <vector>

namespace live2d_stage {

// A loaded character, whichever way it is drawn. The stage sets the animation's parameters,
// weights and studio flag before every tick; a tick notifies changed().
class Live2DModel : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Why the GPU path was not used, for the stage's diagnostics.
    const std::optional<QString> &fallbackReason() const { return m_fallbackReason; }
    void setFallbackReason(std::optional<QString> reason) { m_fallbackReason = std::move(reason); }

    const ParameterValues &parameters() const { return m_parameters; }
    void setParameters(ParameterValues parameters) { m_parameters = std::move(parameters); }
    // The same parameters as entries, copied into the storage of the last ones.
    void assignParameters(const ParameterValues &entries) { m_parameters = entries; }
    const ParameterWeights &weights() const { return m_weights; }
    void setWeights(ParameterWeights weights)
    {
        m_weights = std::move(weights);
        m_weightIds.clear();
    }
    // Weights by id from entries (a later entry of an id wins); the table is kept when it holds
    // the same ids.
    void assignWeights(const ParameterValues &entries);
    // True while a studio-motion runtime drives the pose: the idle motion and the expression
    // stay off.
    bool studioDrives() const { return m_studioDrives; }
    void setStudioDrives(bool drives) { m_studioDrives = drives; }

    // The visible model in model units, y pointing down.
    virtual QRectF bounds() const = 0;

    virtual void tick(double t, double dt, double mouth = 0, const QString &expression = QStringLiteral("neutral")) = 0;
    virtual void dispose() = 0;

    // What a canvas draws: empty for a model drawn elsewhere.
    virtual const std::vector<LiveMesh> &meshes() const;
    virtual const QList<QImage> &textures() const;
    virtual TintProgramPtr tintProgram() const { return nullptr; }

signals:
    void changed();

private:
    std::optional<QString> m_fallbackReason;
    ParameterValues m_parameters;
    ParameterWeights m_weights;
    // The ids of the entries the weights were last assigned from, in their order.
    std::vector<QString> m_weightIds;
    bool m_studioDrives = false;
};

} // namespace live2d_stage
