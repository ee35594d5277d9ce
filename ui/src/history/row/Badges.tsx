// The badges of a row's header: the item's type, where it was copied from
// and the websites on its source path. The type and application badges
// toggle their filters (at most 20 source values); every badge keeps its
// clicks and keys to itself so that the row is not picked.
import { useState, type KeyboardEvent, type SyntheticEvent } from "react";
import { FILTER_VALUE_LIMIT } from "../search/chips";
import { useFilterState } from "../../items/view-state";
import { knownType, sourceBadge, typeWord, websiteBadges, type RowItem } from "./display";
import { AppIcon, GlobeIcon, TypeIcon } from "./icons";
import { rowText } from "./messages";
import { Tooltip } from "../../shared/Tooltip";

const swallow = (event: SyntheticEvent) => event.stopPropagation();
const swallowKeys = (event: KeyboardEvent) => {
  if (event.key === "Enter" || event.key === " ") event.stopPropagation();
};
const swallowing = { onClick: swallow, onDoubleClick: swallow, onKeyDown: swallowKeys };

/** A badge icon: the PNG it was given unless that failed to load, else the generic one. */
function BadgeIcon({ icon, fallback }: { icon: string | null; fallback: "app" | "website" }) {
  const [failed, setFailed] = useState(false);
  if (icon && !failed) return <img className="row-badge-icon" src={icon} alt="" width={14} height={14} decoding="async" draggable={false} onError={() => setFailed(true)} />;
  return fallback === "app" ? <AppIcon /> : <GlobeIcon />;
}

function TypeBadge({ item }: { item: RowItem }) {
  const filters = useFilterState();
  const type = knownType(item.contentType);
  const word = typeWord(item.contentType);
  if (!type) {
    return (
      <Tooltip text={word}>
        {(wiring) => (
          <span className="row-badge" role="img" aria-label={rowText("clipboardItem.type", { type: word })} tabIndex={0} {...wiring} {...swallowing}>
            <TypeIcon type={null} />
          </span>
        )}
      </Tooltip>
    );
  }
  const pressed = (filters.filter.types ?? []).includes(type);
  const toggle = () => (pressed ? filters.remove({ dimension: "types", value: type }) : filters.addType(type));
  return (
    <Tooltip text={word}>
      {(wiring) => (
        <button
          type="button"
          className="row-badge"
          aria-label={rowText("filters.badge.type", { type: word })}
          aria-pressed={pressed}
          {...wiring}
          {...swallowing}
          onClick={(event) => {
            event.stopPropagation();
            toggle();
          }}
        >
          <TypeIcon type={type} />
        </button>
      )}
    </Tooltip>
  );
}

function SourceBadge({ item }: { item: RowItem }) {
  const filters = useFilterState();
  const badge = sourceBadge(item);
  if (!badge) return null;
  const copiedFrom = rowText("clipboardItem.copiedFrom", { name: badge.name });
  if (badge.appId === null) {
    return (
      <Tooltip text={copiedFrom}>
        {(wiring) => (
          <span className="row-badge row-badge--source" role="img" aria-label={copiedFrom} tabIndex={0} {...wiring} {...swallowing}>
            <BadgeIcon icon={badge.icon} fallback="app" />
          </span>
        )}
      </Tooltip>
    );
  }
  const source = { kind: "app", id: badge.appId };
  const sources = filters.filter.sources ?? [];
  const pressed = sources.some((s) => s.kind === source.kind && s.id === source.id);
  const atLimit = !pressed && sources.length >= FILTER_VALUE_LIMIT;
  return (
    <Tooltip text={atLimit ? rowText("filters.badge.sourceLimitReached") : copiedFrom}>
      {(wiring) => (
        <button
          type="button"
          className="row-badge row-badge--source"
          aria-label={rowText("filters.badge.source", { name: badge.name })}
          aria-pressed={pressed}
          aria-disabled={atLimit || undefined}
          {...wiring}
          {...swallowing}
          onClick={(event) => {
            event.stopPropagation();
            if (atLimit) return;
            if (pressed) filters.remove({ dimension: "sources", value: source });
            else filters.addSource(source);
          }}
        >
          <BadgeIcon icon={badge.icon} fallback="app" />
          <span className="row-badge-name">{badge.name}</span>
        </button>
      )}
    </Tooltip>
  );
}

function WebsiteBadge({ name, icon }: { name: string; icon: string | null }) {
  const label = rowText("clipboardItem.copiedFromWebsite", { name });
  return (
    <Tooltip text={label}>
      {(wiring) => (
        <span className="row-badge row-badge--website" role="img" aria-label={label} tabIndex={0} {...wiring} {...swallowing}>
          <BadgeIcon icon={icon} fallback="website" />
          <span className="row-badge-name" aria-hidden="true">
            {name}
          </span>
        </span>
      )}
    </Tooltip>
  );
}

export function RowBadges({ item }: { item: RowItem }) {
  return (
    <div className="row-badges">
      <TypeBadge item={item} />
      <SourceBadge item={item} />
      {websiteBadges(item).map((site, index) => (
        <WebsiteBadge key={`${site.name}-${index}`} name={site.name} icon={site.icon} />
      ))}
    </div>
  );
}
